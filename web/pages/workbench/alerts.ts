/**
 * What the queue tells the agent outside the page in the desktop program: the number of waiting
 * conversations on the tray icon and desktop notifications. A browser gets neither and never
 * loads the bridge.
 */
import { desktopNotify, isDesktop, lazyImport } from '@/core/boot'
import { firstChars } from '@/core/characters'

export interface Alert {
  title: string
  body: string
}

/** A visitor entered the queue. */
export const NEW_SESSION_ALERT: Alert = { title: '新会话排队', body: '客户进入排队，请及时接入' }

/** Message texts longer than this are cut in the notification. */
export const ALERT_TEXT_LIMIT = 40

/**
 * A visitor wrote in a conversation that is not on screen: the visitor's name ("客户" when not
 * known), a full-width colon, and the message cut to its first 40 characters ("（消息）" when it
 * has no text, a picture say).
 */
export function newMessageAlert(customerName: string | undefined, content: string): Alert {
  const name = customerName || '客户'
  const text = content ? firstChars(content, ALERT_TEXT_LIMIT) : '（消息）'
  return { title: '新消息', body: `${name}：${text}` }
}

/** The desktop program's side of the alerts. */
export interface ShellAlerts {
  notify(alert: Alert): void
  /** Shows the number of waiting conversations on the tray icon. */
  setTrayBadge(count: number): void
}

/** The desktop program's alerts, or null in a browser. Failures are never reported. */
export function shellAlerts(): ShellAlerts | null {
  if (!isDesktop) return null
  return {
    notify: ({ title, body }) => void desktopNotify(title, body),
    setTrayBadge(count) {
      lazyImport(() => import('@/core/bridge'))
        .then((bridge) => bridge.invoke('set_tray_badge', { count }))
        .catch(() => {
          // The badge is a convenience; the next refresh sends the count again.
        })
    },
  }
}
