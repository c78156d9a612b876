/**
 * How the workbench names things: conversation states, channels, agent presence, times. The
 * session list, the conversation column and the context column all show them the same way.
 */

const SESSION_STATUS_TEXT: Record<string, string> = {
  waiting: '排队中',
  active: '进行中',
  closed: '已结束',
}

/** "排队中", "进行中", "已结束"; any other value as it is. */
export function statusText(status: string): string {
  return SESSION_STATUS_TEXT[status] ?? status
}

/** The shared tag class of a status chip; every value but waiting and active looks closed. */
export function statusTagClass(status: string): string {
  return status === 'waiting' ? 'tag-waiting' : status === 'active' ? 'tag-active' : 'tag-closed'
}

/** Channel codes and their labels. */
export const SOURCE_LABELS: Readonly<Record<string, string>> = {
  web: '网页',
  wechat: '公众号',
  miniapp: '小程序',
  douyin: '抖音',
  wecom: '企业微信',
  whatsapp: 'WhatsApp',
  facebook: 'Facebook',
  line: 'LINE',
  email: '邮件',
}

/** The channel a session came from; empty means the web chat. */
export function sourceCode(source: string | null | undefined): string {
  return source || 'web'
}

/** The label of a channel code; an unknown code as it is. */
export function sourceLabel(source: string | null | undefined): string {
  const code = sourceCode(source)
  return SOURCE_LABELS[code] ?? code
}

/** "2026-08-26T09:30:15Z" → "2026-08-26 09:30"; an empty value gives "-". */
export function formatDateTime(iso: string | null | undefined): string {
  if (!iso) return '-'
  return iso.replace('T', ' ').slice(0, 16)
}

/** The agent's presence, in the order of the selector. */
export const AGENT_STATUSES = [
  { value: 'online', label: '在线' },
  { value: 'busy', label: '忙碌' },
  { value: 'break', label: '小休' },
  { value: 'summary', label: '小结中' },
  { value: 'offline', label: '离线' },
] as const

/** The label of a presence value; any other value as it is. */
export function agentStatusLabel(status: string): string {
  return AGENT_STATUSES.find((item) => item.value === status)?.label ?? status
}

/** Skill tags offered as chips in the skills dialog, in this order. */
export const PRESET_SKILLS = [
  '售后',
  '投诉',
  '售前',
  '技术',
  '咨询',
  '财务',
  'whatsapp',
  'facebook',
  'line',
  'email',
  'wechat',
  'miniapp',
  'wecom',
  'douyin',
  'web',
] as const

/** Categories of a closing summary, single choice, in this order. */
export const CLOSE_CATEGORIES = ['售前咨询', '售后问题', '投诉建议', '其他'] as const
/** Longest closing summary text. */
export const SUMMARY_MAX_LENGTH = 500

/** The name shown for the signed-in agent when none is stored. */
export const DEFAULT_NICKNAME = '坐席'
