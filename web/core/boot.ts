/**
 * What every part of the web interface asks about where it runs: in the desktop program (which
 * defines `__SHELL_BRIDGE__` before any page script runs) or in an ordinary browser.
 */
import { DEFAULT_API_BASE } from './config'
import { lazyImport } from './lazyImport'
import { readStored } from './storageKeys'

export { DEFAULT_API_BASE, lazyImport }

export const isDesktop: boolean = typeof window !== 'undefined' && '__SHELL_BRIDGE__' in window

/** The desktop program on a phone or tablet, where the workbench takes its compact layout. */
export const isDesktopMobile: boolean =
  isDesktop && /Android|iPhone|iPad|iPod/i.test(window.navigator.userAgent)

/**
 * Origin of the backend service: the address the agent stored in the desktop program (or the
 * built-in one), and in a browser the empty text, which stands for the page's own origin.
 */
export function getApiBase(): string {
  if (!isDesktop) return ''
  return readStored('desktopApi') || DEFAULT_API_BASE
}

/** Shows a desktop notification through the desktop program; never fails for the caller. */
export async function desktopNotify(title: string, body: string): Promise<void> {
  if (!isDesktop) return
  let bridge: typeof import('./bridge')
  try {
    bridge = await lazyImport(() => import('./bridge'), [])
  } catch {
    return
  }
  try {
    await bridge.invoke('notify', { title, body })
  } catch (error) {
    console.warn('[desktop] notify failed:', error)
  }
}
