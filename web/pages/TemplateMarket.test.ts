import { flushPromises, mount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { ApiError } from '@/core/api'
import TemplateMarket from './TemplateMarket.vue'
import * as templates from './knowledge/templates'
import type { Catalogue, MarketEntry, OwnTemplate } from './knowledge/templates'

vi.mock('./knowledge/templates', async (original) => ({
  ...(await original<typeof templates>()),
  fetchCatalogue: vi.fn(),
  applyBuiltinTemplate: vi.fn(),
  applySharedTemplate: vi.fn(),
  saveOwnTemplate: vi.fn(),
  toggleOwnTemplate: vi.fn(),
  deleteOwnTemplate: vi.fn(),
}))
const mocked = vi.mocked(templates)

const shared = (id: number, fields: Partial<MarketEntry> = {}): MarketEntry => ({
  id,
  type: 'shared',
  name: `共享${id}`,
  description: '',
  industry: '',
  company: '示例科技',
  count: 12,
  categories: ['售后'],
  mine: false,
  ...fields,
})
const own = (id: number, fields: Partial<OwnTemplate> = {}): OwnTemplate => ({
  id,
  name: `我的${id}`,
  industry: '',
  description: '',
  count: 9,
  published: false,
  created_at: '2026-12-01T10:00:00Z',
  ...fields,
})
const catalogue = (): Catalogue => ({
  builtin: [{ key: 'ecom', name: '电商通用', description: '', count: 30, categories: [] }],
  market: [shared(1)],
  mine: [own(3)],
})

let alerts: string[]
let confirms: string[]
let confirmAnswer: boolean

beforeEach(() => {
  for (const fn of Object.values(mocked))
    if (typeof fn === 'function' && 'mockReset' in fn) fn.mockReset()
  mocked.fetchCatalogue.mockResolvedValue(catalogue())
  alerts = []
  confirms = []
  confirmAnswer = true
  vi.spyOn(window, 'alert').mockImplementation((text) => void alerts.push(String(text)))
  vi.spyOn(window, 'confirm').mockImplementation((text) => {
    confirms.push(String(text))
    return confirmAnswer
  })
})
afterEach(() => vi.restoreAllMocks())

async function open() {
  const wrapper = mount(TemplateMarket)
  await flushPromises()
  const tabs = () => wrapper.findAll('[role="tab"]')
  const tab = async (label: string) => {
    await tabs()
      .find((t) => t.text().startsWith(label))!
      .trigger('click')
  }
  const cards = () => wrapper.findAll('.tm-card')
  const button = async (text: string, card = 0) => {
    await cards()
      [card]!.findAll('button')
      .find((b) => b.text() === text)!
      .trigger('click')
    await flushPromises()
  }
  return { wrapper, tabs, tab, cards, button }
}

describe('TemplateMarket', () => {
  it('shows the tip, each tab with its count, and the cards', async () => {
    const { wrapper, tabs, tab, cards } = await open()
    expect(wrapper.find('.tm-tip').text()).toBe(
      '开箱即用知识库模板：行业模板由平台内置、一键导入；共享市场为各租户发布上架的模板； 我的模板可将本租户知识库保存为模板并发布共享。导入按问题去重，不影响已有知识。',
    )
    expect(tabs().map((t) => [t.text(), t.attributes('aria-selected')])).toEqual([
      ['行业模板（1）', 'true'],
      ['共享市场（1）', 'false'],
      ['我的模板（1）', 'false'],
    ])
    expect(cards()[0]!.text()).toBe('电商通用平台内置—30 条知识 · 通用 一键导入')
    await tab('共享市场')
    expect(cards()[0]!.text()).toBe('共享1共享—12 条知识 · 售后 · 示例科技 导入知识库')
    await tab('我的模板')
    expect(cards()[0]!.text()).toBe('我的3未上架—9 条知识 · 创建 2026-12-01上架共享删除')
  })

  it('says so on each empty tab', async () => {
    mocked.fetchCatalogue.mockResolvedValue({ builtin: [], market: [], mine: [] })
    const { wrapper, tab } = await open()
    const texts = []
    for (const label of ['行业模板', '共享市场', '我的模板']) {
      await tab(label)
      texts.push(wrapper.find('.tm-empty').text())
    }
    expect(texts).toEqual([
      '暂无内置模板',
      '暂无共享模板，可到「我的模板」保存知识库并发布上架',
      '尚未保存模板，填写上方名称后点击「保存我的模板」',
    ])
  })

  it.each([
    ['行业模板', '一键导入', '电商通用', 'builtin'],
    ['共享市场', '导入知识库', '共享1', 'shared'],
  ])('imports from %s after confirming, without reloading', async (label, text, name, kind) => {
    const apply = kind === 'builtin' ? mocked.applyBuiltinTemplate : mocked.applySharedTemplate
    apply.mockResolvedValueOnce({ imported: 10, skipped: 2 })
    apply.mockRejectedValueOnce(new ApiError('超出套餐知识条数'))
    const { tab, button } = await open()
    await tab(label)
    confirmAnswer = false
    await button(text)
    expect(apply).not.toHaveBeenCalled()
    confirmAnswer = true
    await button(text)
    await button(text)
    expect(confirms[0]).toBe(`导入「${name}」到当前租户知识库？按问题去重，不影响已有条目。`)
    expect(apply).toHaveBeenCalledWith(kind === 'builtin' ? 'ecom' : 1)
    expect(alerts).toEqual(['导入完成：新增 10 条，跳过重复 2 条', '超出套餐知识条数'])
    expect(mocked.fetchCatalogue).toHaveBeenCalledOnce()
  })

  it('saves my template, keeping the form when saving fails', async () => {
    mocked.saveOwnTemplate.mockRejectedValueOnce(new ApiError('知识库为空，无法保存模板'))
    const { wrapper, tab } = await open()
    await tab('我的模板')
    const submit = wrapper.get('.tm-save button')
    await wrapper.get('.tm-name').setValue('  ')
    expect(submit.attributes('disabled')).toBeDefined()
    await wrapper.get('.tm-name').setValue('售后包')
    await wrapper.get('.tm-industry').setValue('电商')
    await wrapper.get('.tm-save').trigger('submit')
    await flushPromises()
    expect(alerts).toEqual(['知识库为空，无法保存模板'])
    expect((wrapper.get('.tm-name').element as HTMLInputElement).value).toBe('售后包')
    await wrapper.get('.tm-save').trigger('submit')
    await flushPromises()
    expect(mocked.saveOwnTemplate).toHaveBeenLastCalledWith({
      name: '售后包',
      industry: '电商',
      description: '',
    })
    expect((wrapper.get('.tm-name').element as HTMLInputElement).value).toBe('')
    expect(mocked.fetchCatalogue).toHaveBeenCalledTimes(2)
    expect(alerts.at(-1)).toBe('已保存为模板，可在「我的模板」中发布上架（共享市场全平台可见）')
  })

  it('publishes and the market count grows with the entry marked "我的"', async () => {
    mocked.toggleOwnTemplate.mockResolvedValue({ published: true })
    const { tab, tabs, button, cards } = await open()
    mocked.fetchCatalogue.mockResolvedValue({
      ...catalogue(),
      market: [shared(1), shared(5, { name: '我的3', mine: true, company: '' })],
      mine: [own(3, { published: true })],
    })
    await tab('我的模板')
    await button('上架共享')
    expect(mocked.toggleOwnTemplate).toHaveBeenCalledWith(3)
    expect(alerts).toEqual(['已上架，全平台模板市场可见'])
    expect(tabs()[1]!.text()).toBe('共享市场（2）')
    expect(cards()[0]!.find('.tag').text()).toBe('已上架')
    await tab('共享市场')
    expect(cards()[1]!.classes()).toContain('tm-card-mine')
    expect(cards()[1]!.text()).toBe('我的3我的—12 条知识 · 售后 · 平台 导入知识库')
  })

  it('deletes after confirming, alerting a failure and keeping the list', async () => {
    mocked.deleteOwnTemplate.mockRejectedValueOnce(new ApiError('模板不存在'))
    const { tab, button } = await open()
    await tab('我的模板')
    confirmAnswer = false
    await button('删除')
    confirmAnswer = true
    await button('删除')
    expect(confirms).toEqual([
      '删除模板「我的3」？该操作不可恢复。',
      '删除模板「我的3」？该操作不可恢复。',
    ])
    expect(alerts).toEqual(['模板不存在'])
    expect(mocked.fetchCatalogue).toHaveBeenCalledOnce()
    await button('删除')
    expect(mocked.deleteOwnTemplate).toHaveBeenCalledTimes(2)
    expect(mocked.fetchCatalogue).toHaveBeenCalledTimes(2)
  })

  it('keeps the lists when a load fails', async () => {
    const { wrapper, tabs } = await open()
    mocked.fetchCatalogue.mockRejectedValue(new ApiError('down'))
    mocked.toggleOwnTemplate.mockResolvedValue({ published: false })
    await tabs()[2]!.trigger('click')
    await wrapper
      .findAll('.tm-card button')
      .find((b) => b.text() === '上架共享')!
      .trigger('click')
    await flushPromises()
    expect(alerts).toEqual(['已下架'])
    expect(tabs().map((t) => t.text())).toEqual(['行业模板（1）', '共享市场（1）', '我的模板（1）'])
  })
})
