import { describe, expect, it } from 'vitest'
import {
  channelOptionText,
  CRON_PRESETS,
  deleteScheduleQuestion,
  emptyScheduleForm,
  matchingChannels,
  PUSH_KINDS,
  pushText,
  runNowText,
  saveRefusal,
  scheduleFormOf,
  scheduleName,
  scheduleTargetLine,
  shortChannelName,
} from './schedules'
import type { Channel, RunNowResult, Schedule, ScheduleFields } from './toolsApi'

const schedule = (fields: Partial<Schedule> = {}): Schedule => ({
  id: 1,
  name: '早报',
  cron: '0 9 * * *',
  trigger_text: '发送今日行业早报',
  channel_type: 'web',
  channel_id: 0,
  user_ref: '',
  enabled: true,
  last_run_at: '',
  ...fields,
})

describe('channel names', () => {
  it.each([
    ['wechat_mp', '公众号'],
    ['wechat', '公众号'],
    ['miniapp', '小程序'],
    ['douyin', '抖音'],
    ['wecom', '企微'],
    ['web', 'web'],
    ['whatsapp', 'whatsapp'],
    ['toString', 'toString'],
  ])('%s is listed as %s', (kind, name) => {
    expect(shortChannelName(kind)).toBe(name)
  })

  it('offers the push kinds in order, web first', () => {
    expect(PUSH_KINDS.map((kind) => [kind.value, kind.label])).toEqual([
      ['web', 'web（仅记录运行）'],
      ['wechat', '微信公众号'],
      ['miniapp', '微信小程序'],
      ['douyin', '抖音'],
      ['wecom', '企业微信'],
    ])
  })

  it('names a channel option by its name and short kind', () => {
    expect(channelOptionText({ id: 3, name: '官方号', channel_type: 'wechat_mp' })).toBe(
      '官方号（公众号）',
    )
  })
})

describe('matchingChannels', () => {
  const channels: Channel[] = [
    { id: 1, name: '服务号', channel_type: 'wechat_mp' },
    { id: 2, name: '老服务号', channel_type: 'wechat' },
    { id: 3, name: '商城小程序', channel_type: 'miniapp' },
    { id: 4, name: '企业微信', channel_type: 'wecom' },
    { id: 5, name: '官网', channel_type: 'web' },
  ]
  it.each([
    ['wechat', [1, 2]],
    ['miniapp', [3]],
    ['wecom', [4]],
    ['douyin', []],
  ])('%s lists channels %j', (kind, ids) => {
    expect(matchingChannels(channels, kind).map((channel) => channel.id)).toEqual(ids)
  })
})

describe('cron presets', () => {
  it('start with the free entry and copy these expressions', () => {
    expect(CRON_PRESETS.map((preset) => [preset.value, preset.label])).toEqual([
      ['', '自定义…'],
      ['0 9 * * *', '每天 9:00'],
      ['0 9 * * 1', '每周一 9:00'],
      ['0 9 * * 1,3,5', '周一三五 9:00'],
      ['0 0 * * *', '每天 0:00'],
      ['*/30 * * * *', '每 30 分钟'],
    ])
  })
})

describe('the form', () => {
  const defaults: ScheduleFields = {
    name: '',
    cron: '0 9 * * *',
    trigger_text: '',
    channel_type: 'web',
    channel_id: 0,
    user_ref: '',
  }

  it('starts from the defaults, a fresh object each time', () => {
    const form = emptyScheduleForm()
    expect(form).toEqual(defaults)
    form.name = 'changed'
    expect(emptyScheduleForm().name).toBe('')
  })

  it.each<[string, Partial<Schedule>, ScheduleFields]>([
    [
      'takes every field of a full trigger and nothing else',
      schedule({ channel_type: 'wecom', channel_id: 7, user_ref: 'zhangsan' }),
      {
        name: '早报',
        cron: '0 9 * * *',
        trigger_text: '发送今日行业早报',
        channel_type: 'wecom',
        channel_id: 7,
        user_ref: 'zhangsan',
      },
    ],
    ['fills an empty cron with 0 9 * * *', { id: 2, cron: '', name: '' }, defaults],
    ['fills absent and null fields with the defaults', { id: 3, user_ref: null! }, defaults],
  ])('%s', (_, stored, form) => {
    expect(scheduleFormOf(stored)).toEqual(form)
  })
})

describe('saveRefusal', () => {
  const form = (fields: Partial<ScheduleFields>) => ({ ...emptyScheduleForm(), ...fields })
  it.each<[string, number | null, ScheduleFields, string | null]>([
    ['no flow', null, form({}), '请先选择流程'],
    ['a blank cron', 4, form({ cron: '  ' }), '请填写 cron 表达式（分 时 日 月 周）'],
    [
      'a push without a user',
      4,
      form({ channel_type: 'wecom', user_ref: ' ' }),
      '非 web 渠道需填写目标用户标识',
    ],
    ['web without a user', 4, form({}), null],
    ['a push with a user', 4, form({ channel_type: 'douyin', user_ref: 'u1' }), null],
    ['no flow before a blank cron', null, form({ cron: '' }), '请先选择流程'],
  ])('%s → %s', (_, flowId, fields, refusal) => {
    expect(saveRefusal(flowId, fields)).toBe(refusal)
  })
})

describe('list texts', () => {
  it.each<[Partial<Schedule>, string]>([
    [{ cron: '*/30 * * * *' }, '*/30 * * * * · web'],
    [{ channel_type: 'wechat', user_ref: 'oABC' }, '0 9 * * * · 公众号 → oABC'],
    [{ channel_type: 'telegram', user_ref: '42' }, '0 9 * * * · telegram → 42'],
  ])('%j shows %s', (fields, line) => {
    expect(scheduleTargetLine(schedule(fields))).toBe(line)
  })

  it('names an unnamed trigger 未命名, also in the delete question', () => {
    expect(scheduleName({ name: '' })).toBe('未命名')
    expect(deleteScheduleQuestion({ name: '' })).toBe('确认删除定时任务「未命名」？')
    expect(deleteScheduleQuestion({ name: '早报' })).toBe('确认删除定时任务「早报」？')
  })
})

describe('run now', () => {
  it.each([
    ['sent', '推送成功'],
    ['failed', '推送失败'],
    ['skipped', '跳过（web/无回复）'],
    [undefined, '跳过（web/无回复）'],
  ])('push %s reads %s', (push, text) => {
    expect(pushText(push)).toBe(text)
  })

  it.each<[string, RunNowResult, string]>([
    [
      'a success hides the note',
      { ok: true, status: 'completed', push: 'sent', reply: '早报内容', msg: '已推送' },
      '执行完成：成功\n状态：completed  · 推送：推送成功\n回复：早报内容',
    ],
    [
      'a failure shows the note, and - for no status',
      { ok: false, push: 'failed', reply: '', msg: '渠道未配置' },
      '执行完成：失败\n状态：-  · 推送：推送失败\n渠道未配置',
    ],
    [
      'a failure without a note',
      { ok: false, status: 'failed', push: 'skipped' },
      '执行完成：失败\n状态：failed  · 推送：跳过（web/无回复）',
    ],
  ])('%s', (_, result, text) => {
    expect(runNowText(result)).toBe(text)
  })
})
