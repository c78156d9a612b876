import { describe, expect, it } from 'vitest'
import { boxExit, connectionLine, dragged, labelText, labelWidth } from './geometry'
import { nodeKind } from './nodeKinds'

describe('connectionLine', () => {
  // Boxes by their top-left corners; the source's centre is (74, 27).
  it.each([
    ['to the right', { x: 300, y: 0 }, { x: 151, y: 27 }, { x: 291, y: 27 }],
    ['below', { x: 0, y: 200 }, { x: 74, y: 57 }, { x: 74, y: 191 }],
    [
      'up and left',
      { x: -300, y: -20 },
      { x: -3, y: 21.866666666666667 },
      { x: -143, y: 12.533333333333333 },
    ],
    // The vertical edge is reached first: t = 30/300 out of the source, 36/300 into the target.
    ['diagonal', { x: 300, y: 300 }, { x: 104, y: 57 }, { x: 338, y: 291 }],
    ['same centre', { x: 0, y: 0 }, { x: 74, y: 27 }, { x: 74, y: 27 }],
  ])('%s: leaves the source 3 px out, stops 9 px before the target', (_, target, start, end) => {
    const line = connectionLine({ x: 0, y: 0 }, target)
    expect(line.start.x).toBeCloseTo(start.x, 9)
    expect(line.start.y).toBeCloseTo(start.y, 9)
    expect(line.end.x).toBeCloseTo(end.x, 9)
    expect(line.end.y).toBeCloseTo(end.y, 9)
  })

  it('leaves the plain box on its edge when not grown', () => {
    expect(boxExit({ x: 0, y: 0 }, { x: -100, y: 10 }, 0)).toEqual({ x: -74, y: 7.4 })
    expect(boxExit({ x: 0, y: 0 }, { x: 0, y: -5 }, 0)).toEqual({ x: 0, y: -27 })
  })
})

describe('condition labels', () => {
  it.each([
    ['  退货  ', '退货', 38],
    ['a', 'a', 28],
    ['1234567890', '1234567890', 134],
    ['12345678901', '123456789…', 134],
    ['申请退货退款并且换货流程', '申请退货退款并且换…', 134],
    // Characters, not UTF-16 units.
    ['😀😀', '😀😀', 38],
  ])('%j is shown as %j on a pill %i px wide', (condition, text, width) => {
    expect(labelText(condition)).toBe(text)
    expect(labelWidth(labelText(condition))).toBe(width)
  })

  it('shows nothing for a blank condition', () => {
    expect(labelText('   ')).toBe('')
  })
})

describe('dragged', () => {
  it.each([
    [{ x: 5, y: 40 }, -20, 3, { x: 0, y: 43 }],
    [{ x: 10.5, y: 2 }, 0.25, -7, { x: 10.75, y: 0 }],
    [{ x: 0, y: 0 }, -1, -1, { x: 0, y: 0 }],
    [{ x: 1000, y: 900 }, 500, 400, { x: 1500, y: 1300 }],
  ])('%o moved by (%d, %d) ends at %o', (from, dx, dy, to) => {
    expect(dragged(from, dx, dy)).toEqual(to)
  })
})

describe('nodeKind', () => {
  it.each([
    ['start', '▶', '开始', '#10b981', '#d1fae5'],
    ['message', '💬', '固定回复', '#e2e8f0', '#dbeafe'],
    ['api', '🔌', '外部接口', '#6366f1', '#e0e7ff'],
    ['transfer', '🧑', '转人工', '#ef4444', '#fee2e2'],
    ['webhook', '❓', 'webhook', '#e2e8f0', '#f1f5f9'],
  ])('%s: %s %s, border %s, tile %s', (type, icon, label, border, tile) => {
    expect(nodeKind(type)).toMatchObject({ icon, label, border, tile })
  })
})
