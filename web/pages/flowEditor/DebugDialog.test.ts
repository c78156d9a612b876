import { flushPromises } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { ApiError } from '@/core/api'
import { deferred } from '@/testing/deferred'
import DebugDialog from './DebugDialog.vue'
import { openTool, recordPrompts } from './toolDialogTesting'
import * as api from './toolsApi'
import type { DebugResult } from './toolsApi'

vi.mock('./toolsApi', async (original) => ({
  ...(await original<typeof api>()),
  debugFlow: vi.fn(),
}))
const mocked = vi.mocked(api)

let prompts: ReturnType<typeof recordPrompts>
beforeEach(() => {
  mocked.debugFlow.mockReset()
  prompts = recordPrompts()
})
afterEach(() => {
  document.body.innerHTML = ''
})

async function open(flowId: number | null) {
  const tool = await openTool(DebugDialog, flowId)
  const text = tool.within<HTMLTextAreaElement>('textarea')[0]!
  const run = async (message: string) => {
    await tool.fill(text, message)
    await tool.click(tool.within('.dd-run')[0]!)
  }
  const shown = () => ({
    steps: tool.within('.dd-step').map((step) => step.textContent!.trim()),
    reply: tool.within('.dd-reply')[0]?.textContent ?? null,
    note: tool.within('.dd-note')[0]?.textContent ?? null,
  })
  return { ...tool, text, run, shown }
}

describe('DebugDialog', () => {
  it('is a 480px dialog over a blurred mask that closes by the mask or the close button', async () => {
    const { wrapper, card, text, click } = await open(3)
    expect(card()!.style.width).toBe('480px')
    expect(card()!.style.maxHeight).toBe('86vh')
    expect(card()!.textContent).toContain('流程调试')
    expect(card()!.textContent).toContain('模拟客户消息，跑一遍流程查看执行步骤')
    expect(text.placeholder).toBe('输入测试消息，模拟客户对话…')
    expect(text.rows).toBe(2)
    const mask = card()!.parentElement!
    expect(mask.classList).toContain('wd-mask-blurred')
    await click(mask)
    const close = card()!.querySelector<HTMLButtonElement>('button[title="关闭"]')!
    await click(close)
    expect(wrapper.emitted('close')).toHaveLength(2)
  })

  it.each([
    ['no saved flow', null, '退货', '请先保存流程'],
    ['a blank message', 3, ' \n ', '请输入测试消息'],
  ])('refuses %s', async (_, flowId, message, alert) => {
    const { run } = await open(flowId)
    await run(message)
    expect(prompts.alerts).toEqual([alert])
    expect(mocked.debugFlow).not.toHaveBeenCalled()
  })

  it('runs the trimmed message, is busy meanwhile and lists the steps, the reply and the note', async () => {
    const answer = deferred<DebugResult>()
    mocked.debugFlow.mockReturnValue(answer.promise)
    const { run, shown, button, within } = await open(3)
    await run('  我要退货  ')
    expect(mocked.debugFlow).toHaveBeenCalledWith(3, '我要退货')
    expect(button('运行中…').disabled).toBe(true)
    answer.resolve({
      steps: [
        { type: 'start' },
        { type: 'condition', label: '退货', hit: '退货' },
        { type: 'api', status: 0, error: 'timeout' },
        { type: 'approval', action: 'pending' },
      ],
      reply: '您的申请已提交人工审批，请稍候。',
      msg: '调试不会写入会话',
    })
    await flushPromises()
    expect(shown()).toEqual({
      steps: [
        '[开始]',
        '[条件判断] 条件：退货 命中：退货',
        '[外部接口] HTTP 0（timeout）',
        '[人工审批] 审批：等待人工审批',
      ],
      reply: '最终回复：您的申请已提交人工审批，请稍候。',
      note: '调试不会写入会话',
    })
    expect(within('.dd-dot')).toHaveLength(4)
    expect(button('运行调试').disabled).toBe(false)
  })

  it('clears the last result when it runs again, and shows nothing of a failure', async () => {
    mocked.debugFlow.mockResolvedValueOnce({ steps: [{ type: 'start' }], reply: '你好', msg: '' })
    mocked.debugFlow.mockRejectedValueOnce(new ApiError('流程不存在', 404))
    const { run, shown, button } = await open(3)
    await run('你好')
    expect(shown()).toEqual({ steps: ['[开始]'], reply: '最终回复：你好', note: null })
    await run('再来')
    expect(shown()).toEqual({ steps: [], reply: null, note: null })
    expect(prompts.alerts).toEqual([])
    expect(button('运行调试').disabled).toBe(false)
  })
})
