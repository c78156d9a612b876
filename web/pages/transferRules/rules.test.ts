import { describe, expect, it } from 'vitest'
import type { TransferRule } from './api'
import {
  detailText,
  isEarlyPriority,
  logTime,
  logTypeText,
  parseKeywords,
  percent,
  ruleCounts,
  snapshotText,
  verdictText,
} from './rules'

describe('transfer rule texts', () => {
  it.each([
    ['投诉,太差,垃圾', ['投诉', '太差', '垃圾']],
    ['投诉，太差，垃圾', ['投诉', '太差', '垃圾']],
    [' 投诉 ，太差, ,垃圾,', ['投诉', '太差', '垃圾']],
    ['，, ', []],
    ['退货纠纷', ['退货纠纷']],
  ])('parses the keyword line %o as %o', (text, keywords) => {
    expect(parseKeywords(text)).toEqual(keywords)
  })

  it.each([
    [0, 0],
    [0.05, 5],
    [0.5, 50],
    [0.85, 85],
    [1, 100],
  ])('shows a threshold of %d as %d%%', (threshold, shown) => {
    expect(percent(threshold)).toBe(shown)
  })

  it.each([
    [10, true],
    [11, false],
    [1, true],
  ])('highlights priority %d: %s', (priority, early) => {
    expect(isEarlyPriority(priority)).toBe(early)
  })

  it.each([
    ['manual', '手动转人工'],
    ['ai_disabled', 'AI 已关闭'],
    ['explicit_request', '明确要求'],
    ['negative_emotion', '负面情绪'],
    ['emergency_safety', '紧急安全'],
    ['vip_escalation', 'vip_escalation'],
    ['constructor', 'constructor'],
  ])('names the log type %s %s', (type, text) => {
    expect(logTypeText(type)).toBe(text)
  })

  it.each([
    ['{"detail":"客户情绪激动","keywords":["太差","投诉"]}', '客户情绪激动 命中:太差,投诉'],
    ['{"detail":"客户要求人工"}', '客户要求人工'],
    ['{"keywords":["报警"]}', ' 命中:报警'],
    ['{"detail":"x","keywords":[]}', 'x 命中:'],
    ['坐席手动转接', '坐席手动转接'],
    ['{broken', '{broken'],
    ['', ''],
  ])('shows the detail %o as %o', (stored, shown) => {
    expect(detailText(stored)).toBe(shown)
  })

  it('indents a snapshot by one space and cuts times to seconds', () => {
    expect(snapshotText({ context_snapshot: { messages: [{ text: '退货纠纷' }] } })).toBe(
      '{\n "messages": [\n  {\n   "text": "退货纠纷"\n  }\n ]\n}',
    )
    expect(snapshotText({ context_snapshot: null })).toBe('null')
    expect(logTime('2026-03-01T09:30:45.123456+08:00')).toBe('2026-03-01 09:30:45')
  })

  it.each([
    [
      { triggered: true, rule_type_label: '负面情绪触发', keywords_hit: ['太差', '生气'] },
      '触发转人工（负面情绪触发，命中 太差、生气）',
    ],
    [
      { triggered: true, rule_type_label: '紧急安全场景', keywords_hit: [] },
      '触发转人工（紧急安全场景，命中 ）',
    ],
    [{ triggered: false, rule_type_label: '', keywords_hit: [] }, '不触发'],
  ])('reads the test result %o as %s', (result, text) => {
    expect(verdictText(result)).toBe(text)
  })

  it('counts enabled and disabled rules', () => {
    const rule = (enabled: boolean) => ({ enabled }) as TransferRule
    expect(ruleCounts([rule(true), rule(false), rule(true)])).toEqual({
      total: 3,
      enabled: 2,
      disabled: 1,
    })
    expect(ruleCounts([])).toEqual({ total: 0, enabled: 0, disabled: 0 })
  })
})
