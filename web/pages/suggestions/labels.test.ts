import { describe, expect, it } from 'vitest'
import type { Suggestion } from './api'
import { applyConfirmation, emptyText, periodText, statusChip, SUGGESTION_TABS } from './labels'

describe('suggestion labels', () => {
  it('names each empty tab by its label', () => {
    expect(SUGGESTION_TABS.map(emptyText)).toEqual([
      '暂无待处理建议',
      '暂无已应用建议',
      '暂无已忽略建议',
      '暂无建议',
    ])
  })

  it.each([
    ['2026-12-09', '12-09 起'],
    ['2026-12-09T03:00:00+08:00', '12-09 起'],
  ])('period %j shows %j', (start, text) => expect(periodText(start)).toBe(text))

  it.each([
    ['applied', '已应用', 'tag-active'],
    ['ignored', '已忽略', 'tag-closed'],
  ] as const)('%s shows the chip %s', (status, label, tagClass) => {
    expect(statusChip(status)).toEqual({ label, tagClass })
  })

  it('asks with the candidate answer, and not at all without one', () => {
    const suggestion: Suggestion = {
      id: 1,
      question: '能开发票吗',
      frequency: 5,
      period_start: '2026-12-09',
      candidate_answer: '可以，下单后在订单页申请',
      suggestion: '建议新增发票类知识',
      status: 'pending',
    }
    expect(applyConfirmation(suggestion)).toBe(
      '将使用候选标准答案写入知识库：\n\n可以，下单后在订单页申请\n\n确认应用？',
    )
    expect(applyConfirmation({ ...suggestion, candidate_answer: '' })).toBeNull()
  })
})
