/** How the context column and the order lookup show the visitor's track, tickets and orders. */
import type { SourceTrack } from './api'

export interface LabelledValue {
  label: string
  value: string
}

/**
 * The rows of the source track, each only when it has a value. A track with nothing but UTM
 * medium or campaign tells the agent nothing on its own and gives no rows at all.
 */
export function trackRows(track: SourceTrack | null | undefined): LabelledValue[] {
  if (!track || !(track.landing_page || track.referer || track.utm_source || track.ip)) return []
  const utm = [track.utm_source, track.utm_medium, track.utm_campaign].filter(Boolean).join(' / ')
  const rows: [string, string | undefined][] = [
    ['落地页', track.landing_page],
    ['来源', track.referer],
    ['UTM', utm],
    ['IP', track.ip],
  ]
  return rows.filter(([, value]) => value).map(([label, value]) => ({ label, value: value! }))
}

/** The chip class of a ticket priority: `prio-high`, `prio-medium`, `prio-low` have colours. */
export function priorityClass(priority: string): string {
  return `prio-${priority}`
}

const PLATFORM_LABELS: Readonly<Record<string, string>> = {
  taobao: '淘宝/天猫',
  jd: '京东',
  pdd: '拼多多',
  douyin: '抖音',
  mock: '演示',
}

/** The label of a commerce platform code; an unknown code as it is. */
export function platformLabel(platform: string): string {
  return PLATFORM_LABELS[platform] ?? platform
}

const ORDER_TAG: Readonly<Record<string, string>> = {
  pending_pay: 'tag-waiting',
  paid: 'tag-waiting',
  shipping: 'tag-active',
  delivered: 'tag-active',
  closed: 'tag-closed',
  refunding: 'tag-warn',
}

/** The tag class of an order status chip; unknown states look like orders under way. */
export function orderTagClass(status: string): string {
  return ORDER_TAG[status] ?? 'tag-active'
}

/** "¥" and the amount in yuan with two decimals; an absent amount is 0. */
export function money(amount: number | null | undefined): string {
  return `¥${(Number(amount) || 0).toFixed(2)}`
}
