/**
 * A long list of which only the rows in view (and a few beyond each edge) are in the DOM. The
 * rows stay in the normal flow of their list element, one after the other in DOM order; the rows
 * left out above and below are stood in for by `spacing` (`before` / `after`), which the list lays
 * out as padding or margins, so the scroll height is what the whole list would take. Each drawn row is measured as it is laid out
 * (`measure` as its ref), so rows of any height take their true place.
 *
 * A row that holds the focus stays drawn, with the rows on either side of it, while the view
 * scrolls away from it (up to `FOCUS_KEEP_ROWS` rows away), so the keyboard never loses its place
 * and Tab always finds the next row.
 *
 * Without layout (a hidden column, or a test's DOM) the list is taken to be `FALLBACK_RECT` tall and
 * every row its estimated height.
 */
import {
  defaultRangeExtractor,
  measureElement as measuredSize,
  observeElementRect,
  useVirtualizer,
  type Key,
  type Range,
  type Virtualizer,
} from '@tanstack/vue-virtual'
import { computed, ref, watch, type ComponentPublicInstance, type Ref } from 'vue'

/** How far from the drawn rows a focused row is still kept drawn. */
export const FOCUS_KEEP_ROWS = 100
/** The view's size when the scrolling element has no layout. */
export const FALLBACK_RECT = { width: 1024, height: 768 } as const

/** A row's key in the list. */
export type RowKey = string | number

export interface VirtualRowsOptions<T> {
  /** The scrolling element. */
  scroller: Readonly<Ref<HTMLElement | null>>
  rows: () => readonly T[]
  key: (row: T) => RowKey
  /** A row's height before it is measured, in pixels. */
  estimate: number
  /** Where the list starts inside the scrolling element (what is above it), in pixels. */
  offset?: number
  /** Rows drawn beyond each edge of the view. */
  overscan?: number
}

export interface VirtualRow<T> {
  index: number
  key: RowKey
  row: T
}

/**
 * The drawn range with a focused row and its neighbours kept in it: the range grows to reach them,
 * so the drawn rows stay one run in DOM order.
 */
export function rangeWithFocus(range: Range, focused: number | null): number[] {
  const drawn = defaultRangeExtractor(range)
  if (focused === null || focused < 0 || focused >= range.count || drawn.length === 0) return drawn
  const first = drawn[0]!
  const last = drawn[drawn.length - 1]!
  if (focused < first - FOCUS_KEEP_ROWS || focused > last + FOCUS_KEEP_ROWS) return drawn
  // Its neighbours too: Tab and Shift+Tab find the next row drawn before the view has scrolled.
  const from = Math.min(first, Math.max(focused - 1, 0))
  const to = Math.max(last, Math.min(focused + 1, range.count - 1))
  if (from === first && to === last) return drawn
  return Array.from({ length: to - from + 1 }, (_, i) => from + i)
}

/** Forgets the measured heights of rows that are no longer in the list. */
export function forgetGoneRows(
  virtualizer: Pick<Virtualizer<HTMLElement, Element>, 'itemSizeCache'>,
  keys: ReadonlySet<Key>,
): void {
  for (const key of virtualizer.itemSizeCache.keys()) {
    if (!keys.has(key)) virtualizer.itemSizeCache.delete(key)
  }
}

export function useVirtualRows<T>(options: VirtualRowsOptions<T>) {
  const offset = options.offset ?? 0
  /** The key of the row that holds the focus, if any. */
  const focusedKey = ref<RowKey | null>(null)
  const rows = computed(() => options.rows())
  const keys = computed(() => rows.value.map(options.key))
  const focusedIndex = computed(() =>
    focusedKey.value === null ? null : keys.value.indexOf(focusedKey.value),
  )

  const virtualizer = useVirtualizer<HTMLElement, Element>(
    computed(() => {
      const list = keys.value
      const focused = focusedIndex.value
      return {
        count: list.length,
        getScrollElement: () => options.scroller.value,
        getItemKey: (index: number) => list[index] ?? index,
        estimateSize: () => options.estimate,
        overscan: options.overscan ?? 4,
        scrollMargin: offset,
        rangeExtractor: (range: Range) => rangeWithFocus(range, focused),
        observeElementRect: (
          instance: Virtualizer<HTMLElement, Element>,
          cb: (rect: { width: number; height: number }) => void,
        ) => observeElementRect(instance, (rect) => cb(rect.height > 0 ? rect : FALLBACK_RECT)),
        measureElement: (
          element: Element,
          entry: ResizeObserverEntry | undefined,
          instance: Virtualizer<HTMLElement, Element>,
        ) => measuredSize(element, entry, instance) || options.estimate,
      }
    }),
  )

  /** The rows to draw, in order. */
  const drawn = computed<VirtualRow<T>[]>(() =>
    virtualizer.value.getVirtualItems().flatMap((item) => {
      const row = rows.value[item.index]
      const key = keys.value[item.index]
      return row === undefined || key === undefined ? [] : [{ index: item.index, key, row }]
    }),
  )

  /** The height of the rows left out above the drawn ones, and below them. */
  const spacing = computed(() => {
    const items = virtualizer.value.getVirtualItems()
    const total = virtualizer.value.getTotalSize()
    if (items.length === 0) return { before: 0, after: total }
    const first = items[0]!
    const last = items[items.length - 1]!
    return {
      before: Math.max(0, first.start - offset),
      after: Math.max(0, total - (last.end - offset)),
    }
  })

  watch(keys, (now) => {
    if (virtualizer.value.itemSizeCache.size > now.length) {
      forgetGoneRows(virtualizer.value, new Set(now))
    }
  })

  /** The ref of each drawn row's element (or component). */
  function measure(target: Element | ComponentPublicInstance | null): void {
    const element = target && '$el' in target ? (target.$el as unknown) : target
    if (element instanceof Element) virtualizer.value.measureElement(element)
  }

  function rowKeyOf(target: EventTarget | null): RowKey | null {
    const row = target instanceof Element ? target.closest('[data-index]') : null
    const index = Number(row?.getAttribute('data-index'))
    return Number.isInteger(index) ? (keys.value[index] ?? null) : null
  }

  /** The list's `focusin`: the row under the focus stays drawn. */
  function onFocusIn(event: FocusEvent): void {
    focusedKey.value = rowKeyOf(event.target)
  }

  /** The list's `focusout`: the focus left the list. */
  function onFocusOut(event: FocusEvent): void {
    const list = event.currentTarget
    const next = event.relatedTarget
    if (!(list instanceof Element) || !(next instanceof Node) || !list.contains(next)) {
      focusedKey.value = null
    }
  }

  return { virtualizer, drawn, spacing, measure, onFocusIn, onFocusOut }
}
