import { describe, expect, it } from 'vitest'
import type { MarketEntry, OwnTemplate } from '../knowledge/templates'
import { builtinLine, marketTabs, ownLine, ownSummary, sharedLine, toggledText } from './cards'

const entry = (fields: Partial<MarketEntry>): MarketEntry => ({
  id: 1,
  type: 'shared',
  name: '家电包',
  description: '',
  industry: '',
  company: '',
  count: 12,
  categories: [],
  mine: false,
  ...fields,
})
const own = (fields: Partial<OwnTemplate>): OwnTemplate => ({
  id: 1,
  name: '我的包',
  industry: '',
  description: '',
  count: 9,
  published: false,
  created_at: '2026-12-01T10:00:00Z',
  ...fields,
})

describe('template market cards', () => {
  it('labels each tab with the length of its list', () => {
    const tabs = marketTabs({ builtin: [], market: [entry({}), entry({ id: 2 })], mine: [own({})] })
    expect(tabs.map((t) => t.label)).toEqual(['行业模板（0）', '共享市场（2）', '我的模板（1）'])
  })

  it.each([
    [{}, '12 条知识 · 通用 · 平台'],
    [{ categories: ['售后', '物流'], company: '示例科技' }, '12 条知识 · 售后、物流 · 示例科技'],
  ])('describes the shared entry %j as %j', (fields, line) => {
    expect(sharedLine(entry(fields))).toBe(line)
  })

  it('names the categories of a built-in template, or "通用"', () => {
    const builtin = { key: 'k', name: 'n', description: '', count: 30 }
    expect(builtinLine({ ...builtin, categories: [] })).toBe('30 条知识 · 通用')
    expect(builtinLine({ ...builtin, categories: ['价格'] })).toBe('30 条知识 · 价格')
  })

  it.each([
    [{ description: '售后全套', industry: '电商' }, '售后全套'],
    [{ industry: '电商' }, '电商'],
    [{}, '—'],
  ])('sums up the own template %j as %j', (fields, text) => {
    expect(ownSummary(own(fields))).toBe(text)
  })

  it('dates an own template by its day of creation', () => {
    expect(ownLine(own({}))).toBe('9 条知识 · 创建 2026-12-01')
  })

  it.each([
    [true, '已上架，全平台模板市场可见'],
    [false, '已下架'],
  ])('published %s is announced as %j', (published, text) => {
    expect(toggledText(published)).toBe(text)
  })
})
