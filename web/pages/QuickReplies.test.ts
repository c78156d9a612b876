import { flushPromises, mount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { ApiError } from '@/core/api'
import QuickReplies from './QuickReplies.vue'
import * as api from './quickReplies/api'
import type { QuickReplyRecord } from './quickReplies/api'

vi.mock('./quickReplies/api', async (original) => ({
  ...(await original<typeof api>()),
  fetchAllQuickReplies: vi.fn(),
  createQuickReply: vi.fn(),
  updateQuickReply: vi.fn(),
  deleteQuickReply: vi.fn(),
  seedDefaultQuickReplies: vi.fn(),
}))
const mocked = vi.mocked(api)

const reply = (id: number, fields: Partial<QuickReplyRecord> = {}): QuickReplyRecord => ({
  id,
  category: '售后',
  title: `话术${id}`,
  content: `内容${id}`,
  sort: id,
  active: true,
  usage_count: 0,
  ...fields,
})

let alerts: string[]
let confirmAnswer: boolean
let confirms: string[]

beforeEach(() => {
  for (const fn of Object.values(mocked))
    if (typeof fn === 'function' && 'mockReset' in fn) fn.mockReset()
  mocked.fetchAllQuickReplies.mockResolvedValue([])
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

async function open(list: QuickReplyRecord[]) {
  mocked.fetchAllQuickReplies.mockResolvedValue(list)
  const wrapper = mount(QuickReplies, { attachTo: document.body })
  await flushPromises()
  const card = (name: string) => wrapper.findAll('.qr-card').find((c) => c.text().includes(name))!
  const button = (text: string) => wrapper.findAll('button').find((b) => b.text() === text)!
  const dialogButton = (text: string) =>
    [...document.querySelectorAll<HTMLButtonElement>('[role="dialog"] button')].find(
      (b) => b.textContent?.trim() === text,
    )!
  return { wrapper, card, button, dialogButton }
}

describe('QuickReplies', () => {
  it('shows the empty line, and alerts a failed load with its prefix', async () => {
    mocked.fetchAllQuickReplies.mockRejectedValue(new ApiError('服务繁忙'))
    const wrapper = mount(QuickReplies)
    await flushPromises()
    expect(alerts).toEqual(['加载失败：服务繁忙'])
    expect(wrapper.text()).toContain('暂无话术，点击「新建话术」或「载入默认话术」开始')
  })

  it('creates a reply in the first category, refusing a content of blanks, then reloads', async () => {
    const { button, dialogButton } = await open([reply(1, { category: '告别' }), reply(2)])
    await button('+ 新建话术').trigger('click')
    const dialog = document.querySelector('[role="dialog"]')!
    expect(dialog.textContent).toContain('新建话术')
    expect(dialog.textContent).not.toContain('启用')
    const category = dialog.querySelector<HTMLInputElement>('input[placeholder^="如："]')!
    expect(category.value).toBe('告别')
    const content = dialog.querySelector<HTMLTextAreaElement>('textarea')!
    content.value = '   '
    content.dispatchEvent(new Event('input'))
    await flushPromises()
    expect(dialogButton('保存').disabled).toBe(true)

    content.value = '您好'
    content.dispatchEvent(new Event('input'))
    await flushPromises()
    dialogButton('保存').click()
    await flushPromises()
    expect(mocked.createQuickReply).toHaveBeenCalledWith({
      category: '告别',
      title: '',
      content: '您好',
      sort: 0,
      active: true,
    })
    expect(mocked.fetchAllQuickReplies).toHaveBeenCalledTimes(2)
    expect(document.querySelector('[role="dialog"]')).toBeNull()
  })

  it('keeps the dialog open and alerts when saving an edit fails', async () => {
    mocked.updateQuickReply.mockRejectedValue(new ApiError('内容过长'))
    const { card, dialogButton } = await open([reply(7, { active: false })])
    await card('话术7').findAll('button')[1]!.trigger('click')
    expect(document.querySelector('[role="dialog"]')!.textContent).toContain('编辑话术')
    dialogButton('保存').click()
    await flushPromises()
    expect(mocked.updateQuickReply).toHaveBeenCalledWith(7, {
      id: 7,
      category: '售后',
      title: '话术7',
      content: '内容7',
      sort: 7,
      active: false,
    })
    expect(alerts).toEqual(['保存失败：内容过长'])
    expect(document.querySelector('[role="dialog"]')).not.toBeNull()
  })

  it('toggles with only the opposite flag, and deletes by display name after confirming', async () => {
    const untitled = reply(3, { title: '', content: '一二三四五六七八九十甲乙丙丁戊己庚辛' })
    const { card } = await open([reply(1, { active: false }), untitled])
    expect(card('话术1').classes()).toContain('qr-off')
    await card('话术1').find('button').trigger('click')
    expect(mocked.updateQuickReply).toHaveBeenCalledWith(1, { active: true })

    confirmAnswer = false
    await card('一二三').findAll('button')[2]!.trigger('click')
    expect(confirms).toEqual(['确认删除话术「一二三四五六七八九十甲乙丙丁戊己」？'])
    expect(mocked.deleteQuickReply).not.toHaveBeenCalled()
    confirmAnswer = true
    await card('一二三').findAll('button')[2]!.trigger('click')
    await flushPromises()
    expect(mocked.deleteQuickReply).toHaveBeenCalledWith(3)
  })

  it('reports how many defaults were loaded, and that a second load skipped', async () => {
    mocked.seedDefaultQuickReplies.mockResolvedValueOnce(6).mockResolvedValueOnce(0)
    const { button } = await open([])
    await button('载入默认话术').trigger('click')
    await flushPromises()
    await button('载入默认话术').trigger('click')
    await flushPromises()
    expect(alerts).toEqual(['已载入 6 条默认话术', '已存在话术，跳过（幂等）'])
    expect(mocked.fetchAllQuickReplies).toHaveBeenCalledTimes(3)
  })

  it('hides disabled replies with 仅启用 but keeps their category in the selector', async () => {
    const { wrapper } = await open([reply(1), reply(2, { category: '退款', active: false })])
    await wrapper.find('input[type="checkbox"]').setValue(true)
    expect(wrapper.findAll('.qr-card')).toHaveLength(1)
    expect(wrapper.findAll('select option').map((o) => o.text())).toEqual([
      '全部分类',
      '售后',
      '退款',
    ])
  })
})
