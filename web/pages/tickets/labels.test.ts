import { describe, expect, it } from 'vitest'
import {
  actionLabel,
  longTime,
  priorityLabel,
  proposedMove,
  rowMoves,
  shortTime,
  statusLabel,
} from './labels'

describe('ticket labels', () => {
  it.each([
    [statusLabel, 'processing', '处理中'],
    [priorityLabel, 'urgent', '紧急'],
    [actionLabel, 'reopen', '重开'],
    [statusLabel, 'escalated', 'escalated'],
    [priorityLabel, 'medium', 'medium'],
    [actionLabel, 'toString', 'toString'],
  ])('%o names %s as %s', (label, value, text) => {
    expect(label(value)).toBe(text)
  })

  it('cuts ISO times to year..minutes and month..minutes', () => {
    const iso = '2026-03-01T09:30:45+08:00'
    expect(longTime(iso)).toBe('2026-03-01 09:30')
    expect(shortTime(iso)).toBe('03-01 09:30')
  })

  it.each([
    ['open', ['受理→processing', '关闭→closed'], 'processing'],
    ['processing', ['解决→resolved', '关闭→closed'], 'resolved'],
    ['resolved', ['关闭→closed'], 'resolved'],
    ['closed', ['重开→open'], 'resolved'],
  ])('a %s ticket offers %o in its row and proposes %s in its detail', (status, moves, next) => {
    expect(rowMoves(status).map(({ label, to }) => `${label}→${to}`)).toEqual(moves)
    expect(proposedMove(status)).toBe(next)
  })
})
