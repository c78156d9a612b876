import { beforeEach, describe, expect, it, vi } from 'vitest'
import { api } from '@/core/api'
import * as tools from './toolsApi'

vi.mock('@/core/api', () => ({
  api: { get: vi.fn(), post: vi.fn(), put: vi.fn(), delete: vi.fn() },
}))
const client = vi.mocked(api)

beforeEach(() => {
  for (const call of [client.get, client.post, client.put, client.delete]) {
    call.mockReset()
    call.mockResolvedValue({})
  }
})

const form = {
  name: '早报',
  cron: '0 9 * * *',
  trigger_text: '发送今日行业早报',
  channel_type: 'wecom',
  channel_id: 4,
  user_ref: 'zhangsan',
}

describe('tool calls', () => {
  it.each<[string, () => Promise<unknown>, 'get' | 'post' | 'put' | 'delete', unknown[]]>([
    ['debug', () => tools.debugFlow(7, '退货'), 'post', ['/flows/7/debug', { text: '退货' }]],
    ['runs', () => tools.fetchRuns(7), 'get', ['/flows/7/runs']],
    [
      'approve',
      () => tools.decideApproval(41, true),
      'post',
      ['/flows/runs/41/approve', { approved: true, note: '' }],
    ],
    [
      'refuse',
      () => tools.decideApproval(41, false),
      'post',
      ['/flows/runs/41/approve', { approved: false, note: '' }],
    ],
    ['triggers', () => tools.fetchSchedules(7), 'get', ['/flows/7/schedules']],
    ['add a trigger', () => tools.createSchedule(7, form), 'post', ['/flows/7/schedules', form]],
    ['save a trigger', () => tools.updateSchedule(3, form), 'put', ['/flows/schedules/3', form]],
    ['delete a trigger', () => tools.deleteSchedule(3), 'delete', ['/flows/schedules/3']],
    ['run a trigger now', () => tools.runScheduleNow(3), 'post', ['/flows/schedules/3/test']],
    ['channels', () => tools.fetchChannels(), 'get', ['/channels']],
  ])('%s', async (_, call, method, args) => {
    await call()
    expect(client[method]).toHaveBeenCalledWith(...args)
  })

  it.each([
    ['items', { items: [{ id: 1 }] }, [{ id: 1 }]],
    ['no items', {}, []],
    ['null items', { items: null }, []],
    ['an empty answer', '', []],
  ])('reads the list from %s', async (_, answer, list) => {
    client.get.mockResolvedValue(answer)
    expect(await tools.fetchRuns(7)).toEqual(list)
    expect(await tools.fetchSchedules(7)).toEqual(list)
    expect(await tools.fetchChannels()).toEqual(list)
  })

  const none = { steps: [], reply: '', msg: '' }
  it.each([
    [
      'a full result',
      { steps: [{ type: 'start' }], reply: '你好', msg: '注意' },
      { steps: [{ type: 'start' }], reply: '你好', msg: '注意' },
    ],
    ['an empty answer', '', none],
    ['no fields', {}, none],
    ['null fields', { steps: null, reply: null, msg: null }, none],
  ])('gives a debug result with every field from %s', async (_, answer, result) => {
    client.post.mockResolvedValue(answer)
    expect(await tools.debugFlow(7, 'x')).toEqual(result)
  })
})
