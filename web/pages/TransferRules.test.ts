import { flushPromises, mount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { ApiError } from '@/core/api'
import TransferRules from './TransferRules.vue'
import * as api from './transferRules/api'
import type { TransferLogEntry, TransferRule } from './transferRules/api'

vi.mock('./transferRules/api', async (original) => ({
  ...(await original<typeof api>()),
  fetchTransferRules: vi.fn(),
  fetchTransferLogs: vi.fn(),
  createTransferRule: vi.fn(),
  updateTransferRule: vi.fn(),
  deleteTransferRule: vi.fn(),
  testTransferRules: vi.fn(),
}))
const mocked = vi.mocked(api)

const rule = (id: number, fields: Partial<TransferRule> = {}): TransferRule => ({
  id,
  name: `规则${id}`,
  rule_type: 'negative_emotion',
  rule_type_label: '负面情绪触发',
  keywords: ['投诉', '太差'],
  threshold: 0.5,
  priority: 100,
  enabled: true,
  builtin: false,
  ...fields,
})

const entry = (id: number, fields: Partial<TransferLogEntry> = {}): TransferLogEntry => ({
  id,
  created_at: '2026-03-01T09:30:45.5Z',
  session_id: `s-${id}`,
  trigger_type: 'negative_emotion',
  trigger_detail: '{"detail":"情绪激动","keywords":["太差"]}',
  context_snapshot: { messages: [`快照${id}`] },
  ...fields,
})

let alerts: string[]
let confirms: string[]
let confirmAnswer: boolean

beforeEach(() => {
  for (const fn of Object.values(mocked))
    if (typeof fn === 'function' && 'mockReset' in fn) fn.mockReset()
  mocked.fetchTransferRules.mockResolvedValue([])
  mocked.fetchTransferLogs.mockResolvedValue([])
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

async function open(rules: TransferRule[], logs: TransferLogEntry[] = []) {
  mocked.fetchTransferRules.mockResolvedValue(rules)
  mocked.fetchTransferLogs.mockResolvedValue(logs)
  const wrapper = mount(TransferRules, { attachTo: document.body })
  await flushPromises()
  const row = (name: string) =>
    wrapper.findAll('.tr-rules tbody tr').find((r) => r.text().includes(name))!
  const action = (name: string, text: string) =>
    row(name)
      .findAll('button')
      .find((b) => b.text() === text)
  const dialog = () => document.querySelector<HTMLElement>('[role="dialog"]')
  const dialogButton = (text: string) =>
    [...dialog()!.querySelectorAll('button')].find((b) => b.textContent?.trim() === text)!
  const type = async (placeholder: string, value: string) => {
    const input = dialog()!.querySelector<HTMLInputElement>(`input[placeholder="${placeholder}"]`)!
    input.value = value
    input.dispatchEvent(new Event('input'))
    await flushPromises()
  }
  return { wrapper, row, action, dialog, dialogButton, type }
}

describe('TransferRules', () => {
  it('shows counts, the empty lines, and each rule cell', async () => {
    const { wrapper } = await open([])
    expect(wrapper.text()).toContain('暂无规则，点击右上角「新增规则」配置转人工策略')
    expect(wrapper.text()).toContain('暂无转人工记录')
    expect(wrapper.find('.tr-count').text()).toBe('0 条')

    const loaded = await open([
      rule(1, { builtin: true, priority: 10, keywords: [], threshold: 0.05 }),
      rule(2, { enabled: false, priority: 11, rule_type: 'emergency_safety' }),
    ])
    expect(loaded.wrapper.findAll('.fc-value').map((f) => f.text())).toEqual(['2', '1', '1'])
    const builtin = loaded.row('规则1')
    expect(builtin.text()).toContain('内置')
    expect(builtin.findAll('td')[2]!.text()).toBe('-')
    expect(builtin.findAll('td')[3]!.text()).toBe('5%')
    expect(builtin.find('.tr-early').exists()).toBe(true)
    expect(loaded.action('规则1', '删除')).toBeUndefined()
    const custom = loaded.row('规则2')
    expect(custom.find('.tr-early').exists()).toBe(false)
    expect(custom.find('.type-badge').classes()).toContain('emergency_safety')
    expect(custom.find('.tag-closed').text()).toBe('停用')
    expect(loaded.action('规则2', '启用')).toBeDefined()
  })

  it('creates a rule from the defaults with keywords split at both commas', async () => {
    const { wrapper, dialog, dialogButton, type } = await open([])
    await wrapper.find('.tr-new').trigger('click')
    expect(dialog()!.textContent).toContain('配置转人工触发条件与执行参数')
    expect(dialog()!.textContent).toContain('当前 50%')
    expect(dialogButton('保存').disabled).toBe(true)
    await type('如：投诉话术、情绪激动、安全紧急', '  ')
    expect(dialogButton('保存').disabled).toBe(true)
    await type('如：投诉话术、情绪激动、安全紧急', '退货')
    await type('如：投诉,太差,垃圾', ' 退货纠纷 ，退款,, 投诉')
    expect([...dialog()!.querySelectorAll('.kc-chip')].map((c) => c.textContent)).toEqual([
      '退货纠纷',
      '退款',
      '投诉',
    ])
    ;[...dialog()!.querySelectorAll('button')]
      .find((b) => b.textContent?.includes('紧急安全场景'))!
      .click()
    await flushPromises()
    dialogButton('保存').click()
    await flushPromises()
    expect(mocked.createTransferRule).toHaveBeenCalledWith({
      name: '退货',
      rule_type: 'emergency_safety',
      threshold: 0.5,
      priority: 100,
      keywords: ['退货纠纷', '退款', '投诉'],
    })
    expect(dialog()).toBeNull()
    expect(mocked.fetchTransferRules).toHaveBeenCalledTimes(2)
  })

  it('edits a rule, alerting a failed save and keeping the dialog', async () => {
    mocked.updateTransferRule.mockRejectedValue(new ApiError('名称重复'))
    const { action, dialog, dialogButton } = await open([rule(4, { threshold: 0.85 })])
    await action('规则4', '编辑')!.trigger('click')
    expect(dialog()!.textContent).toContain('编辑规则')
    expect(
      dialog()!.querySelector<HTMLInputElement>('input[placeholder^="如：投诉,"]')!.value,
    ).toBe('投诉,太差')
    expect(dialog()!.textContent).toContain('当前 85%')
    const slider = dialog()!.querySelector<HTMLInputElement>('input[type="range"]')!
    expect([slider.min, slider.max, slider.step]).toEqual(['0', '1', '0.05'])
    dialogButton('保存').click()
    await flushPromises()
    expect(mocked.updateTransferRule).toHaveBeenCalledWith(4, {
      name: '规则4',
      rule_type: 'negative_emotion',
      threshold: 0.85,
      priority: 100,
      keywords: ['投诉', '太差'],
    })
    expect(alerts).toEqual(['名称重复'])
    expect(dialog()).not.toBeNull()
    expect(dialogButton('保存').disabled).toBe(false)
  })

  it('toggles with the whole rule inverted, and deletes only after confirming', async () => {
    const { action } = await open([rule(5)])
    await action('规则5', '停用')!.trigger('click')
    await flushPromises()
    expect(mocked.updateTransferRule).toHaveBeenCalledWith(5, { ...rule(5), enabled: false })

    confirmAnswer = false
    await action('规则5', '删除')!.trigger('click')
    expect(confirms).toEqual(['删除规则「规则5」？'])
    expect(mocked.deleteTransferRule).not.toHaveBeenCalled()
    confirmAnswer = true
    await action('规则5', '删除')!.trigger('click')
    await flushPromises()
    expect(mocked.deleteTransferRule).toHaveBeenCalledWith(5)
  })

  it('tests a sentence as typed, ignoring blanks, and shows the verdict', async () => {
    mocked.testTransferRules.mockResolvedValue({
      triggered: true,
      rule_type_label: '紧急安全场景',
      keywords_hit: [],
    })
    const { wrapper } = await open([])
    const input = wrapper.find('.tr-test input')
    await input.setValue('   ')
    await wrapper.find('.tr-test form').trigger('submit')
    expect(mocked.testTransferRules).not.toHaveBeenCalled()
    await input.setValue(' 有人晕倒了 ')
    await wrapper.find('.tr-test form').trigger('submit')
    await flushPromises()
    expect(mocked.testTransferRules).toHaveBeenCalledWith(' 有人晕倒了 ')
    expect(wrapper.find('.tr-result').text()).toBe('结果：触发转人工（紧急安全场景，命中 ）')
    expect(wrapper.find('.tr-hit').exists()).toBe(true)
  })

  it('opens snapshots at the end in entry order and hides them all after a reload', async () => {
    const { wrapper, action } = await open(
      [rule(1)],
      [entry(1, { trigger_type: 'manual', trigger_detail: '坐席手动转接' }), entry(2), entry(3)],
    )
    const logRows = () => wrapper.findAll('.tr-logs tbody tr')
    expect(logRows()[0]!.text()).toContain('2026-03-01 09:30:45')
    expect(logRows()[0]!.text()).toContain('手动转人工')
    expect(logRows()[0]!.find('.tr-detail').text()).toBe('坐席手动转接')
    expect(logRows()[1]!.find('.tr-detail').text()).toBe('情绪激动 命中:太差')
    expect(wrapper.find('.tr-count').text()).toBe('3 条')

    await logRows()[2]!.find('button').trigger('click')
    await logRows()[0]!.find('button').trigger('click')
    expect(logRows()[0]!.find('button').text()).toBe('收起')
    expect(wrapper.findAll('.tr-json').map((pre) => pre.text())).toEqual([
      '{\n "messages": [\n  "快照1"\n ]\n}',
      '{\n "messages": [\n  "快照3"\n ]\n}',
    ])
    expect(logRows().at(-1)!.find('.tr-json').exists()).toBe(true)

    await action('规则1', '停用')!.trigger('click')
    await flushPromises()
    expect(wrapper.findAll('.tr-json')).toHaveLength(0)
  })
})
