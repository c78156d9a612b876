import { flushPromises, mount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { ApiError } from '@/core/api'
import Bots from './Bots.vue'
import * as api from './bots/api'
import type { Bot } from './bots/api'

vi.mock('./bots/api', async (original) => ({
  ...(await original<typeof api>()),
  fetchBots: vi.fn(),
  createBot: vi.fn(),
  updateBot: vi.fn(),
  deleteBot: vi.fn(),
}))
const mocked = vi.mocked(api)

const bot = (id: number, fields: Partial<Bot> = {}): Bot => ({
  id,
  name: `机器人${id}`,
  description: '',
  channel_types: [],
  routing_keywords: [],
  is_default: false,
  active: true,
  qa_count: 0,
  ...fields,
})

let alerts: string[]
let confirms: string[]
let confirmAnswer: boolean

beforeEach(() => {
  for (const fn of Object.values(mocked))
    if (typeof fn === 'function' && 'mockReset' in fn) fn.mockReset()
  mocked.fetchBots.mockResolvedValue([])
  alerts = []
  confirms = []
  confirmAnswer = true
  vi.spyOn(window, 'alert').mockImplementation((text) => void alerts.push(String(text)))
  vi.spyOn(window, 'confirm').mockImplementation((text) => {
    confirms.push(String(text))
    return confirmAnswer
  })
})
afterEach(() => {
  vi.restoreAllMocks()
  document.body.innerHTML = ''
})

async function open(list: Bot[]) {
  mocked.fetchBots.mockResolvedValue(list)
  const wrapper = mount(Bots, { attachTo: document.body })
  await flushPromises()
  const row = (name: string) =>
    wrapper.findAll('.bt-table tbody tr').find((r) => r.text().includes(name))!
  const action = (name: string, text: string) =>
    row(name)
      .findAll('button')
      .find((b) => b.text() === text)!
  const dialog = () => document.querySelector<HTMLElement>('[role="dialog"]')
  const dialogButton = (text: string) =>
    [...dialog()!.querySelectorAll('button')].find((b) => b.textContent?.trim() === text)!
  const channelCard = (label: string) =>
    [...dialog()!.querySelectorAll<HTMLButtonElement>('.oc')].find((c) =>
      c.textContent?.includes(label),
    )!
  const fill = async (selector: string, value: string) => {
    const field = dialog()!.querySelector<HTMLInputElement>(selector)!
    field.value = value
    field.dispatchEvent(new Event('input'))
    await flushPromises()
  }
  return { wrapper, row, action, dialog, dialogButton, channelCard, fill }
}

describe('Bots', () => {
  it('shows the counters and each cell, with the avatar following the id', async () => {
    const { wrapper, row } = await open([
      bot(5, {
        name: '售后小王',
        description: '擅长退换货',
        channel_types: ['web', 'telegram'],
        routing_keywords: ['退款', '发票'],
        is_default: true,
        qa_count: 3,
      }),
      bot(10, { name: 'Sales', active: false, qa_count: undefined }),
    ])
    expect(wrapper.findAll('.fc-value').map((f) => f.text())).toEqual(['2', '1', '1', '3'])
    const first = row('售后小王')
    expect(first.find('.bt-avatar').text()).toBe('售')
    expect(first.find('.bt-avatar').classes()).toContain('av-1')
    expect(row('Sales').find('.bt-avatar').classes()).toContain('av-1')
    expect(first.findAll('.bt-channel').map((c) => [c.text(), c.classes()[1]])).toEqual([
      ['Web', 'ch-web'],
      ['telegram', 'ch-telegram'],
    ])
    expect(first.findAll('.kc-chip').map((c) => c.text())).toEqual(['退款', '发票'])
    expect(first.find('.bt-default').text()).toBe('默认')
    expect(first.find('.bt-desc').attributes('title')).toBe('擅长退换货')
    const second = row('Sales')
    expect(second.findAll('td').map((td) => td.text())).toEqual([
      'SSales暂无简介',
      '全部渠道',
      '—',
      '—',
      '停用',
      '0 条',
      '编辑 启用 删除',
    ])
  })

  it('searches name and description case-sensitively, with its own empty line', async () => {
    const { wrapper } = await open([bot(1, { name: '售后', description: 'Refund 专家' })])
    const search = wrapper.find('input[type="search"]')
    await search.setValue('refund')
    expect(wrapper.find('.bt-empty').text()).toBe('未找到匹配机器人，换个关键词试试')
    await search.setValue('Refund')
    expect(wrapper.findAll('.bt-table tbody tr')).toHaveLength(1)
    await wrapper.find('.bt-clear').trigger('click')
    expect(wrapper.find('.bt-clear').exists()).toBe(false)

    const empty = await open([])
    expect(empty.wrapper.find('.bt-empty').text()).toBe(
      '暂无机器人，点击右上角「新建机器人」开始配置',
    )
  })

  it('creates a bot with chosen channels and parsed keyword lines', async () => {
    const { wrapper, dialog, dialogButton, channelCard, fill } = await open([])
    await wrapper.find('.bt-new').trigger('click')
    expect(dialog()!.textContent).toContain('配置一个客服机器人，设定人设、渠道与关键词')
    expect(dialog()!.textContent).toContain('未配置关键词时，该机器人仅作为默认机器人兜底')
    await fill('input', '   ')
    expect(dialogButton('保存').disabled).toBe(true)
    await fill('input', '发票助手')
    channelCard('Web').click()
    channelCard('抖音').click()
    channelCard('抖音').click()
    await flushPromises()
    expect(channelCard('Web').getAttribute('aria-pressed')).toBe('true')
    await fill('textarea[rows="3"]', ' 发票 \n\n  \n开票')
    expect([...dialog()!.querySelectorAll('.kc-chip')].map((c) => c.textContent)).toEqual([
      '发票',
      '开票',
    ])
    dialogButton('保存').click()
    await flushPromises()
    expect(mocked.createBot).toHaveBeenCalledWith({
      name: '发票助手',
      description: '',
      channel_types: ['web'],
      routing_keywords: ['发票', '开票'],
      is_default: false,
      active: true,
    })
    expect(dialog()).toBeNull()
    expect(mocked.fetchBots).toHaveBeenCalledTimes(2)
  })

  it('edits a copy of the bot, alerting a failed save and keeping the dialog', async () => {
    mocked.updateBot.mockRejectedValue(new ApiError('名称已存在'))
    const original = bot(3, { channel_types: ['web'], routing_keywords: ['退款', '投诉'] })
    const { action, dialog, dialogButton, channelCard } = await open([original])
    await action('机器人3', '编辑').trigger('click')
    expect(dialog()!.textContent).toContain('编辑机器人')
    expect(dialog()!.querySelector<HTMLTextAreaElement>('textarea[rows="3"]')!.value).toBe(
      '退款\n投诉',
    )
    channelCard('Web').click()
    await flushPromises()
    expect(original.channel_types).toEqual(['web'])
    dialogButton('保存').click()
    await flushPromises()
    expect(mocked.updateBot).toHaveBeenCalledWith(3, {
      name: '机器人3',
      description: '',
      channel_types: [],
      routing_keywords: ['退款', '投诉'],
      is_default: false,
      active: true,
    })
    expect(alerts).toEqual(['名称已存在'])
    expect(dialog()).not.toBeNull()
  })

  it('toggles with the whole bot inverted, and deletes after confirming', async () => {
    const { action } = await open([bot(2, { qa_count: 4 })])
    await action('机器人2', '停用').trigger('click')
    await flushPromises()
    expect(mocked.updateBot).toHaveBeenCalledWith(2, { ...bot(2, { qa_count: 4 }), active: false })

    confirmAnswer = false
    await action('机器人2', '删除').trigger('click')
    expect(confirms).toEqual(['确认删除机器人「机器人2」？其专属知识会回到全局知识库。'])
    expect(mocked.deleteBot).not.toHaveBeenCalled()
    confirmAnswer = true
    mocked.deleteBot.mockRejectedValueOnce(new ApiError('down'))
    await action('机器人2', '删除').trigger('click')
    await flushPromises()
    expect(mocked.fetchBots).toHaveBeenCalledTimes(2)
    expect(alerts).toEqual([])
  })

  it('opens and closes the routing guide', async () => {
    const { wrapper } = await open([])
    const toggle = wrapper.find('.bt-guide-toggle')
    expect(toggle.text()).toContain('展开 ▼')
    await toggle.trigger('click')
    expect(toggle.text()).toContain('收起 ▲')
    expect(wrapper.find('.bt-guide-body p').text()).toBe(
      '客户消息进入时，先按当前渠道匹配触发关键词，命中即路由到对应机器人；未命中关键词则回落该渠道的默认机器人；渠道无机器人或无任何匹配时走全局对话管线（知识库 + 意图 + LLM）。',
    )
    await toggle.trigger('click')
    expect(wrapper.find('.bt-guide-body').exists()).toBe(false)
  })
})
