/** Rules and texts of the timed trigger dialog: channel kinds, cron presets, the form and its alerts. */
import type { Channel, RunNowResult, Schedule, ScheduleFields } from './toolsApi'

export const WEB_KIND = 'web'
export const DEFAULT_CRON = '0 9 * * *'

/** Push channel kinds, in selector order. */
export const PUSH_KINDS = [
  { value: WEB_KIND, label: 'web（仅记录运行）' },
  { value: 'wechat', label: '微信公众号' },
  { value: 'miniapp', label: '微信小程序' },
  { value: 'douyin', label: '抖音' },
  { value: 'wecom', label: '企业微信' },
] as const

/** Cron presets, in selector order; "" is the free entry. */
export const CRON_PRESETS = [
  { value: '', label: '自定义…' },
  { value: '0 9 * * *', label: '每天 9:00' },
  { value: '0 9 * * 1', label: '每周一 9:00' },
  { value: '0 9 * * 1,3,5', label: '周一三五 9:00' },
  { value: '0 0 * * *', label: '每天 0:00' },
  { value: '*/30 * * * *', label: '每 30 分钟' },
] as const

const SHORT_CHANNEL_NAMES = new Map([
  ['wechat_mp', '公众号'],
  ['wechat', '公众号'],
  ['miniapp', '小程序'],
  ['douyin', '抖音'],
  ['wecom', '企微'],
  ['web', 'web'],
])

/** A channel kind as lists show it; any other kind verbatim. */
export const shortChannelName = (kind: string): string => SHORT_CHANNEL_NAMES.get(kind) ?? kind

/** The tenant channels a push of this kind can go through; official accounts are kept under two kinds. */
export function matchingChannels(channels: readonly Channel[], kind: string): Channel[] {
  const kinds = kind === 'wechat' ? ['wechat_mp', 'wechat'] : [kind]
  return channels.filter((channel) => kinds.includes(channel.channel_type))
}

export const channelOptionText = (channel: Channel): string =>
  `${channel.name}（${shortChannelName(channel.channel_type)}）`

export const emptyScheduleForm = (): ScheduleFields => ({
  name: '',
  cron: DEFAULT_CRON,
  trigger_text: '',
  channel_type: WEB_KIND,
  channel_id: 0,
  user_ref: '',
})

/** The form filled from a stored trigger; missing fields take the form's defaults. */
export const scheduleFormOf = (schedule: Partial<Schedule>): ScheduleFields => ({
  name: schedule.name || '',
  cron: schedule.cron || DEFAULT_CRON,
  trigger_text: schedule.trigger_text || '',
  channel_type: schedule.channel_type || WEB_KIND,
  channel_id: schedule.channel_id || 0,
  user_ref: schedule.user_ref || '',
})

/** Why the form may not be sent, or null when it may. */
export function saveRefusal(flowId: number | null, form: ScheduleFields): string | null {
  if (flowId === null) return '请先选择流程'
  if (!form.cron.trim()) return '请填写 cron 表达式（分 时 日 月 周）'
  if (form.channel_type !== WEB_KIND && !form.user_ref.trim())
    return '非 web 渠道需填写目标用户标识'
  return null
}

export const scheduleName = (schedule: Pick<Schedule, 'name'>): string => schedule.name || '未命名'

/** The list's monospaced line: cron, channel and, for a real push, its target. */
export function scheduleTargetLine(schedule: Schedule): string {
  const line = `${schedule.cron} · ${shortChannelName(schedule.channel_type)}`
  return schedule.channel_type === WEB_KIND ? line : `${line} → ${schedule.user_ref}`
}

export const deleteScheduleQuestion = (schedule: Pick<Schedule, 'name'>): string =>
  `确认删除定时任务「${scheduleName(schedule)}」？`

export function pushText(push: string | undefined): string {
  if (push === 'sent') return '推送成功'
  if (push === 'failed') return '推送失败'
  return '跳过（web/无回复）'
}

/** The alert after "立即执行"; the backend's note is only worth showing when the run failed. */
export function runNowText(result: RunNowResult): string {
  const lines = [
    `执行完成：${result.ok ? '成功' : '失败'}`,
    `状态：${result.status || '-'}  · 推送：${pushText(result.push)}`,
  ]
  if (result.reply) lines.push(`回复：${result.reply}`)
  if (!result.ok && result.msg) lines.push(result.msg)
  return lines.join('\n')
}
