/** How the bot page reads its records: channel texts, keyword lines, counts, search and avatars. */
import type { Bot } from './api'

export interface BotChannel {
  code: string
  label: string
  line: string
  icon: string
}

/** The channels a bot can serve, in the editor's order. */
export const BOT_CHANNELS: readonly BotChannel[] = [
  { code: 'web', label: 'Web', line: '网页 / SDK 接入', icon: 'W' },
  { code: 'wechat_mp', label: '公众号', line: '扫码关注自动回复', icon: '微' },
  { code: 'miniapp', label: '小程序', line: '客户端直接对话', icon: '小' },
  { code: 'douyin', label: '抖音', line: '私信自动进入', icon: '抖' },
  { code: 'wecom', label: '企业微信', line: '应用消息自动回复', icon: '企' },
]

/** A channel by its code; an unknown code is named by itself. */
export const botChannel = (code: string): BotChannel =>
  BOT_CHANNELS.find((channel) => channel.code === code) ?? {
    code,
    label: code,
    line: '',
    icon: '?',
  }

/** One keyword per line: lines trimmed, blank ones dropped, order kept. */
export const parseKeywordLines = (text: string) =>
  text
    .split(/\r?\n/)
    .map((line) => line.trim())
    .filter(Boolean)

export const joinKeywordLines = (keywords: readonly string[]) => keywords.join('\n')

/** The avatar colour class: it follows the bot's id, so a bot keeps its colour wherever it is listed. */
export const avatarClass = (id: number) => `av-${(id % 5) + 1}`

export function botCounts(bots: readonly Bot[]) {
  const enabled = bots.filter((bot) => bot.active).length
  return {
    total: bots.length,
    enabled,
    disabled: bots.length - enabled,
    knowledge: bots.reduce((sum, bot) => sum + (bot.qa_count ?? 0), 0),
  }
}

/** Bots whose name or description contains the keyword exactly as typed (case and blanks kept). */
export const searchBots = (bots: readonly Bot[], keyword: string) =>
  keyword === ''
    ? bots
    : bots.filter((bot) => bot.name.includes(keyword) || (bot.description ?? '').includes(keyword))

/** Adds the channel when it is not chosen, removes it when it is. */
export const toggleChannel = (chosen: readonly string[], code: string) =>
  chosen.includes(code) ? chosen.filter((c) => c !== code) : [...chosen, code]
