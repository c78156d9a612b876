import { mount } from '@vue/test-utils'
import { defineComponent, h, nextTick, ref, shallowRef, type ShallowRef } from 'vue'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { FALLBACK_RECT, FOCUS_KEEP_ROWS, rangeWithFocus, useVirtualRows } from './useVirtualRows'

// jsdom lays nothing out: the scroller measures 0 (the list falls back to FALLBACK_RECT) and each
// row measures ROW px, as a browser would report it.
const ROW = 50
const ESTIMATE = 40

beforeEach(() => {
  vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (this: Element) {
    const height = this.hasAttribute('data-index') ? ROW : 0
    return DOMRect.fromRect({ width: height ? 300 : 0, height })
  })
})
afterEach(() => {
  document.body.innerHTML = ''
})

describe('the drawn range', () => {
  const range = { startIndex: 10, endIndex: 19, overscan: 2, count: 1000 }
  const run = (from: number, to: number) =>
    Array.from({ length: to - from + 1 }, (_, i) => from + i)

  it.each<[string, number | null, number[]]>([
    ['nothing focused', null, run(8, 21)],
    ['a focused row in view', 15, run(8, 21)],
    ['the last drawn row focused, for Tab', 21, run(8, 22)],
    ['the first drawn row focused, for Shift+Tab', 8, run(7, 21)],
    ['a focused row above', 3, run(2, 21)],
    ['a focused row below', 40, run(8, 41)],
    ['the first row focused', 0, run(0, 21)],
    ['a focused row farther than kept', 21 + FOCUS_KEEP_ROWS + 1, run(8, 21)],
    ['a focused row no longer in the list', 1000, run(8, 21)],
  ])('%s', (_case, focused, drawn) => {
    expect(rangeWithFocus(range, focused)).toEqual(drawn)
  })
})

/** A scrolling list of `rows` drawn through useVirtualRows, each row a button. */
function mountList(rows: ShallowRef<string[]>) {
  let state!: ReturnType<typeof useVirtualRows<string>>
  const List = defineComponent({
    setup() {
      const scroller = ref<HTMLElement | null>(null)
      state = useVirtualRows({
        scroller,
        rows: () => rows.value,
        key: (row) => row,
        estimate: ESTIMATE,
      })
      return () =>
        h(
          'div',
          { ref: scroller, onFocusin: state.onFocusIn, onFocusout: state.onFocusOut },
          state.drawn.value.map(({ row, index, key }) =>
            h('div', { key, 'data-index': index, ref: state.measure }, [h('button', row)]),
          ),
        )
    },
  })
  const wrapper = mount(List, { attachTo: document.body })
  const scroller = wrapper.element as HTMLElement
  const drawn = () => wrapper.findAll('button').map((b) => b.text())
  const scrollTo = async (top: number) => {
    scroller.scrollTop = top
    scroller.dispatchEvent(new Event('scroll'))
    await nextTick()
  }
  return { wrapper, state: () => state, drawn, scrollTo }
}

const names = (prefix: string, count: number) =>
  Array.from({ length: count }, (_, i) => `${prefix}${i}`)

describe('a long list', () => {
  it('draws the rows in view and a few more, and holds the room of the others', async () => {
    const { drawn, state, scrollTo } = mountList(shallowRef(names('r', 1000)))
    await nextTick()
    const inView = Math.ceil(FALLBACK_RECT.height / ROW)
    expect(drawn().length).toBeGreaterThanOrEqual(inView)
    expect(drawn().length).toBeLessThanOrEqual(inView + 8)
    expect(drawn()[0]).toBe('r0')
    // The rows not drawn hold their estimated height below the drawn ones.
    const { before, after } = state().spacing.value
    expect(before).toBe(0)
    expect(after).toBe((1000 - drawn().length) * ESTIMATE)

    await scrollTo(500 * ESTIMATE)
    const first = state().drawn.value[0]!.index
    expect(drawn()).toContain(`r${first + 4}`)
    expect(first).toBeGreaterThan(400)
    expect(state().spacing.value.before).toBe(
      state().virtualizer.value.measurementsCache[first]!.start,
    )
  })

  it('keeps a focused row drawn while the view scrolls away from it, up to a limit', async () => {
    const { wrapper, drawn, scrollTo } = mountList(shallowRef(names('r', 1000)))
    await nextTick()
    const button = wrapper.findAll('button')[1]!.element
    button.focus()
    await nextTick()
    await scrollTo(60 * ESTIMATE)
    expect(drawn()).toContain('r1')
    expect(document.activeElement).toBe(button)
    await scrollTo(400 * ESTIMATE)
    expect(drawn()).not.toContain('r1')
  })

  it('forgets the measured heights of rows that left the list', async () => {
    const rows = shallowRef(names('a', 300))
    const { state, scrollTo } = mountList(rows)
    await nextTick()
    await scrollTo(100 * ESTIMATE)
    const sizes = state().virtualizer.value.itemSizeCache
    expect(sizes.size).toBeGreaterThan(0)
    for (let round = 0; round < 5; round++) {
      rows.value = names(`b${round}-`, 20)
      await nextTick()
      await scrollTo(0)
      const kept = new Set<unknown>(rows.value)
      expect(
        [...state().virtualizer.value.itemSizeCache.keys()].every((key) => kept.has(key)),
      ).toBe(true)
    }
  })
})
