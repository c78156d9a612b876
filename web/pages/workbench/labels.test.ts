import { describe, expect, it } from 'vitest'
import {
  agentStatusLabel,
  formatDateTime,
  sourceCode,
  sourceLabel,
  statusTagClass,
  statusText,
} from './labels'

describe('labels', () => {
  it.each([
    ['waiting', '排队中', 'tag-waiting'],
    ['active', '进行中', 'tag-active'],
    ['closed', '已结束', 'tag-closed'],
    ['ai', 'ai', 'tag-closed'],
    ['', '', 'tag-closed'],
  ])('session status %j reads %j with %s', (status, text, tag) => {
    expect([statusText(status), statusTagClass(status)]).toEqual([text, tag])
  })

  it.each([
    ['wechat', 'wechat', '公众号'],
    ['email', 'email', '邮件'],
    ['', 'web', '网页'],
    [undefined, 'web', '网页'],
    ['tiktok', 'tiktok', 'tiktok'],
  ])('source %j is %s, labelled %s', (source, code, label) => {
    expect([sourceCode(source), sourceLabel(source)]).toEqual([code, label])
  })

  it.each([
    ['summary', '小结中'],
    ['offline', '离线'],
    ['away', 'away'],
  ])('agent status %s reads %s', (status, label) => {
    expect(agentStatusLabel(status)).toBe(label)
  })

  it.each([
    ['2026-08-26T09:30:15.123Z', '2026-08-26 09:30'],
    ['2026-08-26T09:30', '2026-08-26 09:30'],
    ['2026-08-26', '2026-08-26'],
    ['', '-'],
    [null, '-'],
  ])('date-time %j shows as %j', (iso, shown) => {
    expect(formatDateTime(iso)).toBe(shown)
  })
})
