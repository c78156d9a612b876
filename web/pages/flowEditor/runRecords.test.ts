import { describe, expect, it } from 'vitest'
import {
  approvalDoneText,
  approvalQuestion,
  monthDayMinute,
  runStatusClasses,
  runStatusText,
} from './runRecords'
import type { ApprovalAnswer } from './toolsApi'

describe('run status tag', () => {
  it.each([
    ['pending_approval', '待审批'],
    ['completed', '已完成'],
    ['transferred', '已转人工'],
    ['failed', '执行失败'],
    ['running', 'running'],
  ])('%s reads %s with its own class', (status, text) => {
    expect(runStatusText(status)).toBe(text)
    expect(runStatusClasses(status)).toEqual(['tag', `run-${status}`])
  })
})

describe('monthDayMinute', () => {
  it.each([
    ['2026-12-16 09:05:33', '12-16 09:05'],
    ['2026-01-02 23:59', '01-02 23:59'],
    ['', ''],
  ])('%s → %s', (dateTime, shown) => {
    expect(monthDayMinute(dateTime)).toBe(shown)
  })
})

describe('approval texts', () => {
  it('asks differently for a grant and for a refusal', () => {
    expect(approvalQuestion(true)).toBe('确认同意该审批？')
    expect(approvalQuestion(false)).toBe('确认拒绝该审批？流程将沿「拒绝」分支继续（通常转人工）。')
  })

  it.each<[ApprovalAnswer | null | '', string]>([
    [{ reply: '已为您办理退款' }, '已为您办理退款'],
    [{ reply: '' }, '已处理'],
    [{}, '已处理'],
    ['', '已处理'],
    [null, '已处理'],
  ])('answer %j alerts %s', (answer, text) => {
    expect(approvalDoneText(answer)).toBe(text)
  })
})
