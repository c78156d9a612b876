import { flushPromises } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { ApiError } from '@/core/api'
import { deferred } from '@/testing/deferred'
import SchedulesDialog from './SchedulesDialog.vue'
import { openTool, recordPrompts } from './toolDialogTesting'
import * as api from './toolsApi'
import type { Channel, RunNowResult, Schedule } from './toolsApi'

vi.mock('./toolsApi', async (original) => ({
  ...(await original<typeof api>()),
  fetchSchedules: vi.fn(),
  fetchChannels: vi.fn(),
  createSchedule: vi.fn(),
  updateSchedule: vi.fn(),
  deleteSchedule: vi.fn(),
  runScheduleNow: vi.fn(),
}))
const mocked = vi.mocked(api)

const morning: Schedule = {
  id: 11,
  flow_id: 7,
  name: '每日早报',
  cron: '0 9 * * *',
  trigger_text: '发送今日行业早报',
  channel_type: 'wechat',
  channel_id: 1,
  user_ref: 'oAbc123',
  enabled: true,
  last_run_at: '2026-12-16 09:00:02',
}
const unnamed: Schedule = {
  id: 12,
  flow_id: 7,
  name: '',
  cron: '',
  trigger_text: '',
  channel_type: 'web',
  channel_id: 0,
  user_ref: '',
  enabled: false,
  last_run_at: '',
}
const channels: Channel[] = [
  { id: 1, name: '服务号', channel_type: 'wechat_mp' },
  { id: 2, name: '老订阅号', channel_type: 'wechat' },
  { id: 3, name: '商城', channel_type: 'miniapp' },
  { id: 4, name: '总部', channel_type: 'wecom' },
]

let prompts: ReturnType<typeof recordPrompts>
beforeEach(() => {
  for (const fn of Object.values(mocked))
    if (typeof fn === 'function' && 'mockReset' in fn) fn.mockReset()
  mocked.fetchSchedules.mockResolvedValue([morning, unnamed])
  mocked.fetchChannels.mockResolvedValue(channels)
  mocked.createSchedule.mockResolvedValue({ id: 13 })
  mocked.updateSchedule.mockResolvedValue({ ok: true })
  mocked.deleteSchedule.mockResolvedValue({ ok: true })
  prompts = recordPrompts()
})
afterEach(() => {
  document.body.innerHTML = ''
})

async function open(flowId: number | null = 7) {
  const tool = await openTool(SchedulesDialog, flowId)
  const input = (placeholder: string) =>
    tool
      .card()!
      .querySelector<HTMLInputElement | HTMLTextAreaElement>(`[placeholder="${placeholder}"]`)
  const select = (label: string) =>
    tool.card()!.querySelector<HTMLSelectElement>(`select[aria-label="${label}"]`)
  const options = (label: string) =>
    [...select(label)!.options].map((option) => option.textContent!.trim())
  const form = () => ({
    name: input('如：每日 9 点行业早报')!.value,
    preset: select('常用时间')!.value,
    cron: input('0 9 * * *')!.value,
    text: input('例如：发送今日行业早报')!.value,
    kind: select('推送渠道类型')!.value,
    channel: select('推送渠道账号')?.value ?? null,
    user: input('目标用户标识')?.value ?? null,
  })
  const submit = () => tool.card()!.querySelector<HTMLButtonElement>('button[type="submit"]')!
  const rows = () =>
    tool.within('.sd-item').map((row) => ({
      name: row.querySelector('.sd-name')!.textContent,
      tag: row.querySelector('.tag')!.textContent,
      enabledTag: row.querySelector('.tag')!.classList.contains('tag-active'),
      target: row.querySelector('.sd-target')!.textContent,
      last: row.querySelector('.sd-last')?.textContent?.trim() ?? null,
      actions: [...row.querySelectorAll('button')].map((b) => b.textContent!.trim()),
    }))
  const act = (index: number, text: string) =>
    tool.click(tool.button(text, tool.within('.sd-item')[index]!))
  return { ...tool, input, select, options, form, submit, rows, act }
}

describe('SchedulesDialog opening', () => {
  it('loads triggers and channels together, then shows an empty form and the list', async () => {
    const list = deferred<Schedule[]>()
    mocked.fetchSchedules.mockReturnValueOnce(list.promise)
    const { card, form, rows, submit } = await open()
    expect(card()).toBeNull()
    expect(mocked.fetchChannels).toHaveBeenCalled()
    list.resolve([morning, unnamed])
    await flushPromises()
    expect(mocked.fetchSchedules).toHaveBeenCalledWith(7)
    expect(card()!.style.width).toBe('580px')
    expect(card()!.textContent).toContain('cron 到点执行流程，最终回复主动推送客户')
    expect(form()).toEqual({
      name: '',
      preset: '',
      cron: '0 9 * * *',
      text: '',
      kind: 'web',
      channel: null,
      user: null,
    })
    expect(submit().textContent!.trim()).toBe('新增定时任务')
    expect(rows()).toEqual([
      {
        name: '每日早报',
        tag: '启用',
        enabledTag: true,
        target: '0 9 * * * · 公众号 → oAbc123',
        last: '上次执行 12-16 09:00',
        actions: ['立即执行', '停用', '编辑', '删除'],
      },
      {
        name: '未命名',
        tag: '停用',
        enabledTag: false,
        target: ' · web',
        last: null,
        actions: ['立即执行', '启用', '编辑', '删除'],
      },
    ])
  })

  it('opens with no channels when the channel list fails, and not at all when the triggers fail', async () => {
    mocked.fetchChannels.mockRejectedValue(new ApiError('Not Found', 404))
    const { card, select, fill, options, wrapper } = await open()
    expect(card()).not.toBeNull()
    await fill(select('推送渠道类型')!, 'wechat')
    expect(options('推送渠道账号')).toEqual(['选择渠道…'])
    wrapper.unmount()

    mocked.fetchSchedules.mockRejectedValue(new ApiError('服务器错误', 500))
    const failed = await open()
    expect(failed.card()).toBeNull()
    expect(failed.wrapper.emitted('close')).toHaveLength(1)
    expect(prompts.alerts).toEqual([])
  })

  it('says when there are no triggers', async () => {
    mocked.fetchSchedules.mockResolvedValue([])
    const { card } = await open()
    expect(card()!.textContent).toContain('暂无定时任务。cron 到点后调度器自动执行并推送。')
  })
})

describe('SchedulesDialog form', () => {
  it('copies a preset into the still editable cron; the free entry leaves it alone', async () => {
    const { select, input, fill, form, options } = await open()
    expect(options('常用时间')).toEqual([
      '自定义…',
      '每天 9:00',
      '每周一 9:00',
      '周一三五 9:00',
      '每天 0:00',
      '每 30 分钟',
    ])
    await fill(select('常用时间')!, '0 9 * * 1,3,5')
    expect(form().cron).toBe('0 9 * * 1,3,5')
    await fill(input('0 9 * * *')!, '15 9 * * 1,3,5')
    await fill(select('常用时间')!, '')
    expect(form().cron).toBe('15 9 * * 1,3,5')
  })

  it('lists the channels of the chosen kind and forgets the channel when the kind changes', async () => {
    const { select, fill, form, options, input } = await open()
    await fill(select('推送渠道类型')!, 'wechat')
    expect(options('推送渠道账号')).toEqual(['选择渠道…', '服务号（公众号）', '老订阅号（公众号）'])
    await fill(select('推送渠道类型')!, 'miniapp')
    expect(options('推送渠道账号')).toEqual(['选择渠道…', '商城（小程序）'])
    await fill(select('推送渠道类型')!, 'wecom')
    await fill(select('推送渠道账号')!, '4')
    await fill(input('目标用户标识')!, 'zhangsan')
    expect(form()).toMatchObject({ kind: 'wecom', channel: '4', user: 'zhangsan' })

    await fill(select('推送渠道类型')!, 'web')
    expect(form()).toMatchObject({ kind: 'web', channel: null, user: null })
    await fill(select('推送渠道类型')!, 'wecom')
    expect(form()).toMatchObject({ channel: '0', user: 'zhangsan' })
  })

  it('adds a trigger as entered, then empties the form and reloads the list', async () => {
    const { select, input, fill, click, submit, form, rows } = await open()
    await fill(input('如：每日 9 点行业早报')!, '周报')
    await fill(input('0 9 * * *')!, '0 18 * * 5')
    await fill(input('例如：发送今日行业早报')!, '给 {customer} 发送本周小结')
    await fill(select('推送渠道类型')!, 'wecom')
    await fill(select('推送渠道账号')!, '4')
    await fill(input('目标用户标识')!, ' zhangsan ')
    mocked.fetchSchedules.mockResolvedValue([
      morning,
      unnamed,
      { ...unnamed, id: 13, name: '周报' },
    ])
    await click(submit())
    expect(mocked.createSchedule).toHaveBeenCalledWith(7, {
      name: '周报',
      cron: '0 18 * * 5',
      trigger_text: '给 {customer} 发送本周小结',
      channel_type: 'wecom',
      channel_id: 4,
      user_ref: ' zhangsan ',
    })
    expect(form()).toMatchObject({ name: '', cron: '0 9 * * *', kind: 'web', user: null })
    expect(rows().map((row) => row.name)).toEqual(['每日早报', '未命名', '周报'])
  })

  it('keeps a user typed for a push kind when saving for web, where it is not required', async () => {
    const { select, input, fill, click, submit } = await open()
    await fill(select('推送渠道类型')!, 'douyin')
    await fill(input('目标用户标识')!, 'open_1')
    await fill(select('推送渠道类型')!, 'web')
    await click(submit())
    expect(prompts.alerts).toEqual([])
    expect(mocked.createSchedule).toHaveBeenCalledWith(
      7,
      expect.objectContaining({ channel_type: 'web', channel_id: 0, user_ref: 'open_1' }),
    )
  })

  it.each([
    ['no flow', null, undefined, '请先选择流程'],
    ['a blank cron', 7, ' ', '请填写 cron 表达式（分 时 日 月 周）'],
  ])('refuses %s before sending', async (_, flowId, cron, alert) => {
    const { input, fill, click, submit } = await open(flowId)
    if (cron !== undefined) await fill(input('0 9 * * *')!, cron)
    await click(submit())
    expect(prompts.alerts).toEqual([alert])
    expect(mocked.createSchedule).not.toHaveBeenCalled()
  })

  it('refuses a push without a user', async () => {
    const { select, fill, click, submit } = await open()
    await fill(select('推送渠道类型')!, 'wechat')
    await click(submit())
    expect(prompts.alerts).toEqual(['非 web 渠道需填写目标用户标识'])
    expect(mocked.createSchedule).not.toHaveBeenCalled()
  })

  it('cannot be sent twice while saving, and keeps the form with the backend message on failure', async () => {
    const sent = deferred<unknown>()
    mocked.createSchedule.mockReturnValue(sent.promise)
    const { input, fill, click, submit, form } = await open()
    await fill(input('0 9 * * *')!, '61 9 * * *')
    await click(submit())
    expect(submit().disabled).toBe(true)
    sent.reject(new ApiError('cron 表达式无效：分钟超出范围', 400))
    await flushPromises()
    expect(prompts.alerts).toEqual(['cron 表达式无效：分钟超出范围'])
    expect(form().cron).toBe('61 9 * * *')
    expect(submit().disabled).toBe(false)
    expect(mocked.fetchSchedules).toHaveBeenCalledTimes(1)

    mocked.createSchedule.mockRejectedValue('offline')
    await click(submit())
    expect(prompts.alerts[1]).toBe('保存失败')
  })

  it('edits a trigger: fills the form, saves it by its id, and can be cancelled', async () => {
    const { act, form, submit, button, click } = await open()
    await act(0, '编辑')
    expect(form()).toEqual({
      name: '每日早报',
      preset: '',
      cron: '0 9 * * *',
      text: '发送今日行业早报',
      kind: 'wechat',
      channel: '1',
      user: 'oAbc123',
    })
    expect(submit().textContent!.trim()).toBe('保存修改')
    await click(button('取消编辑'))
    expect(form()).toMatchObject({ name: '', kind: 'web' })
    expect(submit().textContent!.trim()).toBe('新增定时任务')

    await act(1, '编辑')
    expect(form()).toMatchObject({ name: '', cron: '0 9 * * *', kind: 'web' })
    await click(submit())
    expect(mocked.updateSchedule).toHaveBeenCalledWith(12, {
      name: '',
      cron: '0 9 * * *',
      trigger_text: '',
      channel_type: 'web',
      channel_id: 0,
      user_ref: '',
    })
    expect(mocked.createSchedule).not.toHaveBeenCalled()
    expect(submit().textContent!.trim()).toBe('新增定时任务')
    expect(mocked.fetchSchedules).toHaveBeenCalledTimes(2)
  })
})

describe('SchedulesDialog list actions', () => {
  it('enables or disables by sending the whole trigger with the state inverted', async () => {
    const { act } = await open()
    await act(0, '停用')
    await act(1, '启用')
    expect(mocked.updateSchedule.mock.calls).toEqual([
      [11, { ...morning, enabled: false }],
      [12, { ...unnamed, enabled: true }],
    ])
    expect(mocked.fetchSchedules).toHaveBeenCalledTimes(3)
  })

  it('deletes after asking by name, and not when the answer is no', async () => {
    const { act } = await open()
    prompts.answer.value = false
    await act(1, '删除')
    expect(mocked.deleteSchedule).not.toHaveBeenCalled()
    prompts.answer.value = true
    await act(0, '删除')
    expect(prompts.confirms).toEqual([
      '确认删除定时任务「未命名」？',
      '确认删除定时任务「每日早报」？',
    ])
    expect(mocked.deleteSchedule).toHaveBeenCalledWith(11)
    expect(mocked.fetchSchedules).toHaveBeenCalledTimes(2)
  })

  it('says nothing when an enable or delete fails and keeps the list', async () => {
    mocked.updateSchedule.mockRejectedValue(new ApiError('服务器错误', 500))
    mocked.deleteSchedule.mockRejectedValue(new ApiError('服务器错误', 500))
    const { act, rows } = await open()
    await act(0, '停用')
    await act(0, '删除')
    expect(prompts.alerts).toEqual([])
    expect(mocked.fetchSchedules).toHaveBeenCalledTimes(1)
    expect(rows()).toHaveLength(2)
  })

  it('runs a trigger now: busy meanwhile, tells the outcome and shows the new last run', async () => {
    const result = deferred<RunNowResult>()
    mocked.runScheduleNow.mockReturnValue(result.promise)
    const { act, button, within, rows } = await open()
    await act(1, '立即执行')
    expect(mocked.runScheduleNow).toHaveBeenCalledWith(12)
    expect(button('执行中…', within('.sd-item')[1]!).disabled).toBe(true)
    expect(button('立即执行', within('.sd-item')[0]!).disabled).toBe(false)
    mocked.fetchSchedules.mockResolvedValue([
      morning,
      { ...unnamed, last_run_at: '2026-12-16 10:15:00' },
    ])
    result.resolve({
      ok: true,
      status: 'completed',
      push: 'skipped',
      reply: '今日早报：…',
      msg: 'ok',
    })
    await flushPromises()
    expect(prompts.alerts).toEqual([
      '执行完成：成功\n状态：completed  · 推送：跳过（web/无回复）\n回复：今日早报：…',
    ])
    expect(rows()[1]).toMatchObject({
      last: '上次执行 12-16 10:15',
      actions: ['立即执行', '启用', '编辑', '删除'],
    })
  })

  it.each([
    ['the backend message', new ApiError('流程不存在', 404), '流程不存在'],
    ['执行失败 for a failure without one', new Error(''), '执行失败'],
  ])('alerts %s when a run now fails', async (_, failure, alert) => {
    mocked.runScheduleNow.mockRejectedValue(failure)
    const { act, rows } = await open()
    await act(0, '立即执行')
    expect(prompts.alerts).toEqual([alert])
    expect(rows()[0]!.actions[0]).toBe('立即执行')
    expect(mocked.fetchSchedules).toHaveBeenCalledTimes(1)
  })
})
