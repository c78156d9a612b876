import { describe, expect, it } from 'vitest'
import type { QuickReplyRecord } from './api'
import { categoriesOf, displayName, filterReplies, type QuickReplyFilter } from './library'

const reply = (id: number, fields: Partial<QuickReplyRecord>): QuickReplyRecord => ({
  id,
  category: '',
  title: '',
  content: '',
  sort: 0,
  active: true,
  usage_count: 0,
  ...fields,
})

const replies = [
  reply(1, { category: '开场', title: '问候', content: '您好，请问有什么可以帮您？' }),
  reply(2, { category: 'vip', title: '', content: '尊敬的会员您好' }),
  reply(3, { category: '售后', title: '退货', content: '七天无理由退货', active: false }),
  reply(4, { category: '', title: 'Bye', content: '感谢咨询，再见' }),
]

describe('quick reply filter', () => {
  const none: QuickReplyFilter = { search: '', category: '', activeOnly: false }
  it.each<[string, Partial<QuickReplyFilter>, number[]]>([
    ['no filter shows all in the order received', {}, [1, 2, 3, 4]],
    ['capital search finds a lower-case category', { search: 'VIP' }, [2]],
    ['search is trimmed and matches the title', { search: '  bye ' }, [4]],
    ['search matches the content', { search: '无理由' }, [3]],
    ['category must be equal', { category: '售后' }, [3]],
    ['only enabled hides disabled replies', { activeOnly: true }, [1, 2, 4]],
    ['all conditions hold together', { category: '售后', activeOnly: true }, []],
    ['a blank search is no search', { search: '   ' }, [1, 2, 3, 4]],
  ])('%s', (_, filter, ids) => {
    expect(filterReplies(replies, { ...none, ...filter }).map((r) => r.id)).toEqual(ids)
  })

  it('lists the non-empty categories once each, in code-unit order, disabled ones included', () => {
    expect(categoriesOf([...replies, reply(5, { category: '开场' })])).toEqual([
      'vip',
      '售后',
      '开场',
    ])
  })

  it.each([
    [{ title: '问候', content: '您好' }, '问候'],
    [
      { title: '', content: '一二三四五六七八九十壹贰叁肆伍陆柒' },
      '一二三四五六七八九十壹贰叁肆伍陆',
    ],
    [{ title: '', content: '😀'.repeat(20) }, '😀'.repeat(16)],
  ])('names %o as %s', (fields, name) => {
    expect(displayName(fields)).toBe(name)
  })
})
