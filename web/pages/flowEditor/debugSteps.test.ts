import { describe, expect, it } from 'vitest'
import { debugStepLine } from './debugSteps'
import type { DebugStep } from './toolsApi'

describe('debugStepLine', () => {
  it.each<[string, DebugStep, string]>([
    ['a start step with nothing else', { type: 'start' }, '[开始]'],
    ['an unknown kind as itself', { type: 'webhook', note: '旧节点' }, '[webhook] 备注：旧节点'],
    [
      'a followed condition and what hit',
      { type: 'condition', label: '退货', hit: '退货' },
      '[条件判断] 条件：退货 命中：退货',
    ],
    ['an empty condition (the default exit) left out', { type: 'intent', label: '' }, '[意图判断]'],
    [
      'an api call with its status',
      { type: 'api', status: 200, note: '耗时 120ms' },
      '[外部接口] HTTP 200 备注：耗时 120ms',
    ],
    [
      'an api call that got no answer: status 0 and the error',
      { type: 'api', status: 0, error: 'connect timeout' },
      '[外部接口] HTTP 0（connect timeout）',
    ],
    ['an error without a status shows no HTTP part', { type: 'api', error: 'x' }, '[外部接口]'],
    [
      'an approval that waits for an agent',
      { type: 'approval', action: 'pending' },
      '[人工审批] 审批：等待人工审批',
    ],
    ['an approval already decided', { type: 'approval', action: '同意' }, '[人工审批] 审批：同意'],
    [
      'every part, in order',
      { type: 'llm', label: 'a', hit: 'b', status: 500, error: 'c', action: 'd', note: 'e' },
      '[AI 生成] 条件：a 命中：b HTTP 500（c） 审批：d 备注：e',
    ],
  ])('%s', (_, step, line) => {
    expect(debugStepLine(step)).toBe(line)
  })

  it('does not take a kind from the object prototype for a label', () => {
    expect(debugStepLine({ type: 'constructor' })).toBe('[constructor]')
  })
})
