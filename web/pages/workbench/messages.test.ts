import { describe, expect, it } from 'vitest'

import {
  CONVERSATION_ROW_LIMIT,
  keepNewest,
  messageKey,
  placeLive,
  toMessages,
  withLive,
} from './messages'

describe('message keys', () => {
  it('stay the same for stored messages across history reloads, and local ones never collide', () => {
    const history = [
      { id: 1, sender: 'customer', content: '在吗' },
      { id: 2, sender: 'agent', content: '在的' },
      { sender: 'system', content: '没有编号的记录' },
    ]
    const first = toMessages(history)
    const second = toMessages(history)
    expect(second.slice(0, 2).map((m) => m.key)).toEqual([1, 2])
    expect(first.slice(0, 2).map((m) => m.key)).toEqual([1, 2])
    expect(second[2]!.key).not.toBe(first[2]!.key)
    const local = messageKey()
    expect(local).toBeLessThan(0)
    expect([1, 2, first[2]!.key, second[2]!.key]).not.toContain(local)
  })
})

describe('live messages among the rows shown', () => {
  const stored = (id: number) => ({ id, sender: 'customer', content: `第${id}条` })
  const local = { sender: 'agent', content: '发送中', key: -100 }

  it.each<[string, object[], number, 'append' | 'known' | 'reload']>([
    ['newer than every row', [stored(1), stored(2)], 3, 'append'],
    ['newer, after the agent’s message still on its way', [stored(1), local], 2, 'append'],
    ['into an empty conversation', [], 1, 'append'],
    ['shown already', [stored(1), stored(2)], 2, 'known'],
    ['older than a row shown and not among them', [stored(1), stored(3)], 2, 'reload'],
  ])('a message %s', (_case, shown, id, place) => {
    expect(placeLive(toMessages(shown), stored(id))).toBe(place)
  })

  it.each<[string, number[], number[], number[]]>([
    ['a history that holds every live message', [1, 2, 3], [2, 3], [1, 2, 3]],
    ['a history read before the live ones were stored', [1, 2], [4, 3], [1, 2, 3, 4]],
    ['a live message twice', [1], [2, 2], [1, 2]],
    ['an empty history', [], [5], [5]],
  ])('%s: every message once, in order', (_case, history, live, ids) => {
    const rows = withLive(toMessages(history.map(stored)), live.map(stored))
    expect(rows.map((row) => row.id)).toEqual(ids)
    expect(rows.map((row) => row.key)).toEqual(ids)
  })

  it('keeps no more rows than a history holds, dropping the oldest', () => {
    const history = toMessages(
      Array.from({ length: CONVERSATION_ROW_LIMIT }, (_, i) => stored(i + 1)),
    )
    const rows = withLive(history, [stored(CONVERSATION_ROW_LIMIT + 1)])
    expect(rows).toHaveLength(CONVERSATION_ROW_LIMIT)
    expect([rows[0]!.id, rows.at(-1)!.id]).toEqual([2, CONVERSATION_ROW_LIMIT + 1])
    expect(keepNewest([1, 2, 3], 2)).toEqual([2, 3])
    expect(keepNewest([1, 2], 2)).toEqual([1, 2])
  })
})
