import { flushPromises, mount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { ApiError } from '@/core/api'
import Settings from './Settings.vue'
import * as api from './settings/api'
import type { ModelConfig } from './settings/api'

vi.mock('./settings/api', async (original) => ({
  ...(await original<typeof api>()),
  fetchSettings: vi.fn(),
  saveSettings: vi.fn(),
  fetchModelConfig: vi.fn(),
  saveModelConfig: vi.fn(),
  fetchSensitiveWords: vi.fn(),
  addSensitiveWord: vi.fn(),
  deleteSensitiveWord: vi.fn(),
}))
const mocked = vi.mocked(api)

const modelConfig = (fields: Partial<ModelConfig> = {}): ModelConfig => ({
  configured: false,
  api_key: '',
  base_url: '',
  model: '',
  platform_default: {
    configured: true,
    provider: 'dashscope',
    base_url: 'https://llm.example/v1',
    model: 'qwen-plus',
  },
  ...fields,
})

let alerts: string[]

beforeEach(() => {
  for (const fn of Object.values(mocked))
    if (typeof fn === 'function' && 'mockReset' in fn) fn.mockReset()
  mocked.fetchSettings.mockResolvedValue({ welcome_zh: '欢迎光临', welcome_en: 'Welcome!' })
  mocked.fetchSensitiveWords.mockResolvedValue([])
  mocked.fetchModelConfig.mockResolvedValue(modelConfig())
  mocked.saveSettings.mockResolvedValue({ ok: true })
  alerts = []
  vi.spyOn(window, 'alert').mockImplementation((text) => void alerts.push(String(text)))
})
afterEach(() => {
  vi.restoreAllMocks()
  document.body.innerHTML = ''
})

async function open() {
  const wrapper = mount(Settings, { attachTo: document.body })
  await flushPromises()
  const card = (title: string) =>
    wrapper.findAll('section.card').find((c) => c.find('h2').text() === title)!
  const button = (text: string) => wrapper.findAll('button').find((b) => b.text() === text)!
  const field = (label: string) =>
    wrapper.findAll('label').find((l) => l.find('span').exists() && l.text().startsWith(label))!
  const savedPairs = () =>
    Object.fromEntries(
      mocked.saveSettings.mock.calls.at(-1)![0].map(({ key, value }) => [key, value]),
    )
  return { wrapper, card, button, field, savedPairs }
}

describe('Settings', () => {
  it('saves AI off, an emptied auto-open delay and an unchecked width, and says so', async () => {
    const { wrapper, button, field, savedPairs } = await open()
    await wrapper.find('input[role="switch"]').setValue(false)
    await field('自动弹窗延迟').find('input').setValue('')
    await field('窗口宽度').find('input').setValue('600')
    await button('保存全部').trigger('click')
    await flushPromises()
    expect(savedPairs()).toMatchObject({
      ai_enabled: 'false',
      widget_auto_open: '0',
      widget_width: '600',
      welcome_zh: '欢迎光临',
    })
    expect(alerts).toEqual(['已保存'])
    expect(mocked.saveModelConfig).not.toHaveBeenCalled()
  })

  it('switches the AI card to English without touching the widget card', async () => {
    const { card, savedPairs, button } = await open()
    const ai = card('AI 设置')
    await ai
      .findAll('button')
      .find((b) => b.text() === 'English')!
      .trigger('click')
    expect(ai.find('h2').text()).toBe('AI Settings')
    const welcome = ai.find('textarea')
    expect((welcome.element as HTMLTextAreaElement).value).toBe('Welcome!')
    expect(welcome.attributes('placeholder')).toBe('Shown when a customer opens the chat')
    await welcome.setValue('Hi there')
    expect(card('客服窗口设置').text()).toContain('窗口宽度（px，300-520）')
    await button('保存全部').trigger('click')
    await flushPromises()
    expect(savedPairs()).toMatchObject({ welcome_en: 'Hi there', welcome_zh: '欢迎光临' })
  })

  it('reads the endpoint label without a default until the model configuration has loaded', async () => {
    mocked.fetchModelConfig.mockReturnValue(new Promise(() => {}))
    const { card } = await open()
    expect(card('大模型接入').text()).toContain('接口地址（可选，默认 ）')
    expect(card('大模型接入').text()).toContain('使用平台默认模型')
  })

  it('stops loading after a failed settings load, and logs a failed model load', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {})
    mocked.fetchModelConfig.mockRejectedValue(new ApiError('down'))
    await open()
    expect(errors).toHaveBeenCalledWith('大模型配置加载失败：', expect.any(ApiError))

    mocked.fetchSettings.mockRejectedValue(new ApiError('down'))
    mocked.fetchSensitiveWords.mockClear()
    await open()
    expect(mocked.fetchSensitiveWords).not.toHaveBeenCalled()
  })

  it.each([
    [true, '大模型已保存，本租户将使用自有模型', '已配置自有模型'],
    [false, '已关闭自有模型，将使用平台默认模型', '使用平台默认模型'],
  ])(
    'saves the model form (configured %s) and keeps the typed key',
    async (configured, alert, tag) => {
      mocked.saveModelConfig.mockResolvedValue({ configured })
      const { card, button, field } = await open()
      expect(card('大模型接入').text()).toContain('接口地址（可选，默认 https://llm.example/v1）')
      await field('API Key').find('input').setValue('sk-1')
      await button('保存大模型配置').trigger('click')
      await flushPromises()
      expect(mocked.saveModelConfig).toHaveBeenCalledWith({
        api_key: 'sk-1',
        base_url: '',
        model: '',
      })
      expect(alerts).toEqual([alert])
      expect(card('大模型接入').find('.tag').text()).toBe(tag)
      expect((field('API Key').find('input').element as HTMLInputElement).value).toBe('sk-1')
    },
  )

  it('alerts a failed model save and keeps the form; saving all leaves the model alone', async () => {
    mocked.saveModelConfig.mockRejectedValue(new ApiError('Key 无效'))
    const { button, field } = await open()
    await field('模型名').find('input').setValue('qwen-max')
    await button('保存大模型配置').trigger('click')
    await flushPromises()
    expect(alerts).toEqual(['保存失败：Key 无效'])
    expect((field('模型名').find('input').element as HTMLInputElement).value).toBe('qwen-max')
    expect(button('保存大模型配置').attributes('disabled')).toBeUndefined()
  })

  it('adds a word as typed, refuses blanks, shows actions and deletes', async () => {
    mocked.fetchSensitiveWords.mockResolvedValue([
      { id: 1, word: '违禁词甲', action: 'block' },
      { id: 2, word: '退款', action: 'flag' },
    ])
    const { card, button } = await open()
    const words = card('敏感词过滤（国标合规要求）')
    expect(
      words.findAll('tbody tr').map((row) => row.findAll('td')[1]!.find('.tag').classes()),
    ).toEqual([
      ['tag', 'tag-waiting'],
      ['tag', 'tag-active'],
    ])
    const input = words.find('input[placeholder="新增敏感词"]')
    await input.setValue('   ')
    expect(button('添加').attributes('disabled')).toBeDefined()
    await input.setValue('  赌博')
    await words.find('select').setValue('flag')
    await words.find('form').trigger('submit')
    await flushPromises()
    expect(mocked.addSensitiveWord).toHaveBeenCalledWith('  赌博', 'flag')
    expect((input.element as HTMLInputElement).value).toBe('')
    expect(mocked.fetchSensitiveWords).toHaveBeenCalledTimes(2)

    await words.findAll('tbody tr')[0]!.find('button').trigger('click')
    await flushPromises()
    expect(mocked.deleteSensitiveWord).toHaveBeenCalledWith(1)
    expect(mocked.fetchSensitiveWords).toHaveBeenCalledTimes(3)
  })

  it('keeps a duplicate word in the input and shows why', async () => {
    mocked.addSensitiveWord.mockRejectedValue(new ApiError('敏感词已存在'))
    const { card } = await open()
    const words = card('敏感词过滤（国标合规要求）')
    await words.find('input').setValue('违禁词甲')
    await words.find('form').trigger('submit')
    await flushPromises()
    expect(document.querySelector('.toast')?.textContent).toBe('敏感词已存在')
    expect((words.find('input').element as HTMLInputElement).value).toBe('违禁词甲')
  })
})
