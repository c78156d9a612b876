import { describe, expect, it } from 'vitest'
import type { Bot } from './api'
import {
  avatarClass,
  botChannel,
  botCounts,
  parseKeywordLines,
  searchBots,
  toggleChannel,
} from './bots'

const bot = (id: number, fields: Partial<Bot> = {}): Bot => ({
  id,
  name: `机器人${id}`,
  description: '',
  channel_types: [],
  routing_keywords: [],
  is_default: false,
  active: true,
  ...fields,
})

describe('bot rules', () => {
  it.each([
    ['退款\n投诉\n发票', ['退款', '投诉', '发票']],
    ['  退款  \n\n   \n发票\r\n', ['退款', '发票']],
    ['\n \n', []],
    ['开 发票', ['开 发票']],
  ])('parses the keyword lines %o as %o', (text, keywords) => {
    expect(parseKeywordLines(text)).toEqual(keywords)
  })

  it.each([
    [1, 'av-2'],
    [4, 'av-5'],
    [5, 'av-1'],
    [10, 'av-1'],
    [0, 'av-1'],
  ])('gives bot %d the avatar %s', (id, className) => {
    expect(avatarClass(id)).toBe(className)
  })

  it.each([
    ['web', 'Web', '网页 / SDK 接入', 'W'],
    ['wecom', '企业微信', '应用消息自动回复', '企'],
    ['telegram', 'telegram', '', '?'],
  ])('names the channel %s', (code, label, line, icon) => {
    expect(botChannel(code)).toEqual({ code, label, line, icon })
  })

  it('counts enabled, disabled and the owned knowledge, a missing count being 0', () => {
    expect(
      botCounts([
        bot(1, { qa_count: 3 }),
        bot(2, { active: false, qa_count: 4 }),
        bot(3, { qa_count: undefined }),
      ]),
    ).toEqual({ total: 3, enabled: 2, disabled: 1, knowledge: 7 })
  })

  const bots = [
    bot(1, { name: '售后小王', description: '擅长退换货 Refund' }),
    bot(2, { name: 'Sales', description: undefined }),
    bot(3, { name: '售前咨询', description: '产品介绍' }),
  ]
  it.each([
    ['', [1, 2, 3]],
    ['售', [1, 3]],
    ['退换货', [1]],
    ['refund', []],
    ['Refund', [1]],
    [' 售', []],
    ['Sales', [2]],
  ])('finds %o in name or description: %o', (keyword, ids) => {
    expect(searchBots(bots, keyword).map((b) => b.id)).toEqual(ids)
  })

  it('chooses a channel and un-chooses it again', () => {
    const chosen = toggleChannel([], 'web')
    expect(chosen).toEqual(['web'])
    expect(toggleChannel(toggleChannel(chosen, 'douyin'), 'web')).toEqual(['douyin'])
  })
})
