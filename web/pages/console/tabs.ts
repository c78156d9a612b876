/** The console's page tabs: what each close does to the list and where it leaves the user. */
import { HOME_PATH } from './navigation'

export interface PageTab {
  path: string
  title: string
  closable: boolean
}

export const HOME_TAB: PageTab = { path: HOME_PATH, title: '数据看板', closable: false }

/** What a close leaves: the new list and, when the current page went with it, where to go. */
export interface Closed {
  tabs: PageTab[]
  navigate?: string
}

/** The list with a tab for `path` at its end, unless one is there already. */
export function addTab(tabs: readonly PageTab[], path: string, title: string): PageTab[] {
  if (tabs.some((tab) => tab.path === path)) return [...tabs]
  return [...tabs, { path, title, closable: path !== HOME_PATH }]
}

/** The "×" of a tab: the current page moves to the tab standing left of the closed one. */
export function closeTab(tabs: readonly PageTab[], path: string, current: string): Closed {
  const index = tabs.findIndex((tab) => tab.path === path)
  if (index < 0 || !tabs[index]!.closable) return { tabs: [...tabs] }
  const rest = tabs.filter((_, i) => i !== index)
  if (path !== current) return { tabs: rest }
  return { tabs: rest, navigate: rest[Math.max(0, index - 1)]?.path ?? HOME_PATH }
}

/**
 * Drops every tab of `paths`. When the current page is among them it moves to the nearest
 * remaining tab to the left of its old place, else to the right.
 */
export function closeTabs(
  tabs: readonly PageTab[],
  paths: ReadonlySet<string>,
  current: string,
): Closed {
  const rest = tabs.filter((tab) => !paths.has(tab.path))
  if (!paths.has(current)) return { tabs: rest }
  const index = tabs.findIndex((tab) => tab.path === current)
  const left = tabs.slice(0, Math.max(0, index)).filter((tab) => !paths.has(tab.path))
  const right = tabs.slice(index + 1).filter((tab) => !paths.has(tab.path))
  const target = left[left.length - 1] ?? right[0]
  return { tabs: rest, navigate: target?.path ?? HOME_PATH }
}

export type CloseSet = 'left' | 'right' | 'others'

/** The closable tabs that "关闭左侧", "关闭右侧" or "关闭其他" on the tab at `path` takes away. */
export function tabsToClose(tabs: readonly PageTab[], path: string, set: CloseSet): Set<string> {
  const index = tabs.findIndex((tab) => tab.path === path)
  const chosen = tabs.filter((tab, i) => {
    if (!tab.closable || i === index) return false
    if (set === 'left') return i < index
    if (set === 'right') return i > index
    return true
  })
  return new Set(chosen.map((tab) => tab.path))
}

export interface MenuEnabled {
  refresh: boolean
  close: boolean
  left: boolean
  right: boolean
  others: boolean
}

/** Which entries of the tab menu act for the tab at `path`. */
export function menuEnabled(tabs: readonly PageTab[], path: string): MenuEnabled {
  return {
    refresh: true,
    close: tabs.find((tab) => tab.path === path)?.closable ?? false,
    left: tabsToClose(tabs, path, 'left').size > 0,
    right: tabsToClose(tabs, path, 'right').size > 0,
    others: tabsToClose(tabs, path, 'others').size > 0,
  }
}

/** The size the menu is placed for, and the margin it keeps from the window's right and bottom. */
const MENU_WIDTH = 160
const MENU_HEIGHT = 200
const EDGE = 8

export interface Point {
  x: number
  y: number
}

/**
 * Where the tab menu opens: at the pointer for a right click, else under the right end of the
 * button that opened it; always inside the window.
 */
export function menuPosition(
  window: { width: number; height: number },
  pointer?: Point | null,
  target?: { right: number; bottom: number } | null,
): Point {
  const maxX = window.width - MENU_WIDTH - EDGE
  const maxY = window.height - MENU_HEIGHT - EDGE
  let x: number
  let y: number
  if (pointer) {
    x = Math.min(pointer.x, maxX)
    y = Math.min(pointer.y, maxY)
  } else if (target) {
    x = Math.min(target.right - MENU_WIDTH, maxX)
    y = Math.min(target.bottom + 6, maxY)
  } else {
    x = maxX
    y = 60
  }
  return { x: Math.max(EDGE, x), y: Math.max(EDGE, y) }
}
