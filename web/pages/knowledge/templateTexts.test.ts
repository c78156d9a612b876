import { describe, expect, it } from 'vitest'
import type { MarketEntry } from './templates'
import {
  builtinImportQuestion,
  sharedImportQuestion,
  sharedOnly,
  sharedSourceText,
} from './templateTexts'

const entry = (fields: Partial<MarketEntry>): MarketEntry => ({
  id: 1,
  type: 'shared',
  name: '电商包',
  description: '',
  industry: '',
  company: '',
  count: 12,
  categories: [],
  mine: false,
  ...fields,
})

describe('template dialog texts', () => {
  it('keeps only shared market entries', () => {
    const entries = ['shared', 'builtin', 'private', 'Shared'].map((type, id) =>
      entry({ id, type }),
    )
    expect(sharedOnly(entries).map((e) => e.id)).toEqual([0])
  })

  it.each([
    [{}, '通用 · 匿名租户'],
    [{ industry: '电商零售', company: '示例科技' }, '电商零售 · 示例科技'],
  ])('names the source of %j as %j', (fields, text) => {
    expect(sharedSourceText(entry(fields))).toBe(text)
  })

  it('asks before importing, naming the template and its size', () => {
    expect(
      builtinImportQuestion({
        key: 'ecom',
        name: '电商通用',
        description: '',
        count: 30,
        categories: [],
      }),
    ).toBe('确认导入「电商通用」模板（30 条知识）？已存在的条目会自动跳过。')
    expect(sharedImportQuestion(entry({}))).toBe(
      '确认导入「电商包」共享模板（12 条知识）？已存在的条目会自动跳过。',
    )
  })
})
