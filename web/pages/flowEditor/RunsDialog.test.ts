import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { ApiError } from '@/core/api'
import { deferred } from '@/testing/deferred'
import RunsDialog from './RunsDialog.vue'
import { openTool, recordPrompts } from './toolDialogTesting'
import * as api from './toolsApi'
import type { FlowRun } from './toolsApi'

vi.mock('./toolsApi', async (original) => ({
  ...(await original<typeof api>()),
  fetchRuns: vi.fn(),
  decideApproval: vi.fn(),
}))
const mocked = vi.mocked(api)

const run = (id: number, status: string, fields: Partial<FlowRun> = {}): FlowRun => ({
  id,
  trigger_text: `消息${id}`,
  status,
  created_at: `2026-12-1${id} 09:0${id}:33`,
  session_id: `s-${id}`,
  ...fields,
})

let prompts: ReturnType<typeof recordPrompts>
beforeEach(() => {
  mocked.fetchRuns.mockReset()
  mocked.decideApproval.mockReset()
  prompts = recordPrompts()
})
afterEach(() => {
  document.body.innerHTML = ''
})

async function open(runs: FlowRun[]) {
  mocked.fetchRuns.mockResolvedValue(runs)
  const tool = await openTool(RunsDialog, 7)
  const rows = () =>
    tool.within('.rd-run').map((row) => ({
      text: row.querySelector('.rd-text')!.textContent,
      tag: row.querySelector('.rd-status')!.textContent,
      classes: [...row.querySelector('.rd-status')!.classList].filter((c) => c !== 'rd-status'),
      meta: row.querySelector('.rd-meta')!.textContent!.trim(),
      buttons: [...row.querySelectorAll('button')].map((b) => b.textContent!.trim()),
    }))
  const decide = (index: number, text: string) =>
    tool.click(tool.button(text, tool.within('.rd-run')[index]!))
  return { ...tool, rows, decide }
}

describe('RunsDialog', () => {
  it('lists each run with its state, time and conversation; only a waiting run can be decided', async () => {
    const { rows, card } = await open([
      run(1, 'pending_approval', { trigger_text: '我要退款，订单 8812 已经签收三天了' }),
      run(2, 'completed'),
      run(3, 'transferred'),
      run(4, 'failed'),
      run(5, 'canceled'),
    ])
    expect(card()!.style.width).toBe('580px')
    expect(card()!.textContent).toContain('人工审批待处理 / 历史执行')
    expect(rows()).toEqual([
      {
        text: '我要退款，订单 8812 已经签收三天了',
        tag: '待审批',
        classes: ['tag', 'run-pending_approval'],
        meta: '12-11 09:01 · 会话 s-1',
        buttons: ['同意', '拒绝'],
      },
      {
        text: '消息2',
        tag: '已完成',
        classes: ['tag', 'run-completed'],
        meta: '12-12 09:02 · 会话 s-2',
        buttons: [],
      },
      {
        text: '消息3',
        tag: '已转人工',
        classes: ['tag', 'run-transferred'],
        meta: '12-13 09:03 · 会话 s-3',
        buttons: [],
      },
      {
        text: '消息4',
        tag: '执行失败',
        classes: ['tag', 'run-failed'],
        meta: '12-14 09:04 · 会话 s-4',
        buttons: [],
      },
      {
        text: '消息5',
        tag: 'canceled',
        classes: ['tag', 'run-canceled'],
        meta: '12-15 09:05 · 会话 s-5',
        buttons: [],
      },
    ])
    expect(mocked.fetchRuns).toHaveBeenCalledWith(7)
  })

  it('says when there are no runs', async () => {
    const { card, within } = await open([])
    expect(within('.rd-run')).toHaveLength(0)
    expect(card()!.textContent).toContain('暂无运行记录')
  })

  it('shows only once the list has loaded, and closes again without a word when it fails', async () => {
    const list = deferred<FlowRun[]>()
    mocked.fetchRuns.mockReturnValueOnce(list.promise)
    const pending = await openTool(RunsDialog, 7)
    expect(pending.card()).toBeNull()
    list.resolve([run(1, 'completed')])
    await vi.waitFor(() => expect(pending.card()).not.toBeNull())
    pending.wrapper.unmount()

    mocked.fetchRuns.mockRejectedValueOnce(new ApiError('服务器错误', 500))
    const failed = await openTool(RunsDialog, 7)
    expect(failed.card()).toBeNull()
    expect(failed.wrapper.emitted('close')).toHaveLength(1)
    expect(prompts.alerts).toEqual([])
  })

  it.each([
    [
      '同意',
      true,
      '确认同意该审批？',
      { reply: '已为您办理退款', status: 'completed' },
      '已为您办理退款',
    ],
    [
      '拒绝',
      false,
      '确认拒绝该审批？流程将沿「拒绝」分支继续（通常转人工）。',
      { status: 'transferred' },
      '已处理',
    ],
  ])(
    '%s: asks, decides, tells the reply and reloads',
    async (button, approved, question, answer, alert) => {
      const { decide, rows } = await open([run(1, 'pending_approval')])
      mocked.decideApproval.mockResolvedValue(answer)
      mocked.fetchRuns.mockResolvedValue([run(1, answer.status)])
      await decide(0, button)
      expect(prompts.confirms).toEqual([question])
      expect(mocked.decideApproval).toHaveBeenCalledWith(1, approved)
      expect(prompts.alerts).toEqual([alert])
      expect(mocked.fetchRuns).toHaveBeenCalledTimes(2)
      expect(rows()[0]!.buttons).toEqual([])
    },
  )

  it('sends nothing when the question is answered no, and says nothing of a refused decision', async () => {
    const { decide } = await open([run(1, 'pending_approval')])
    prompts.answer.value = false
    await decide(0, '同意')
    expect(mocked.decideApproval).not.toHaveBeenCalled()

    prompts.answer.value = true
    mocked.decideApproval.mockRejectedValue(new ApiError('该运行不在等待审批', 409))
    await decide(0, '拒绝')
    expect(prompts.alerts).toEqual([])
    expect(mocked.fetchRuns).toHaveBeenCalledTimes(1)
  })
})
