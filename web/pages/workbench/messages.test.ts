import { describe, expect, it } from 'vitest'

import { messageKey, toMessages } from './messages'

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
