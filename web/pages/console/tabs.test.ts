import { describe, expect, it } from 'vitest'
import {
  addTab,
  closeTab,
  closeTabs,
  HOME_TAB,
  menuEnabled,
  menuPosition,
  tabsToClose,
  type PageTab,
} from './tabs'

const tab = (name: string): PageTab => ({ path: `/admin/${name}`, title: name, closable: true })
const HOME = '/admin/dashboard'
/** Home, then a, b, c in that order. */
const TABS = [HOME_TAB, tab('a'), tab('b'), tab('c')]
const paths = (tabs: readonly PageTab[]) => tabs.map((t) => t.path.replace('/admin/', ''))

describe('adding tabs', () => {
  it('appends a closable tab once; the dashboard is never closable', () => {
    let tabs = addTab([HOME_TAB], '/admin/a', 'a')
    tabs = addTab(tabs, '/admin/a', 'again')
    expect(tabs).toEqual([HOME_TAB, tab('a')])
    expect(addTab([], HOME, '数据看板')).toEqual([HOME_TAB])
  })
})

describe('closing one tab with its ×', () => {
  it.each([
    ['the current tab at the right end goes left', 'c', 'c', ['dashboard', 'a', 'b'], '/admin/b'],
    ['the current tab in the middle goes left', 'b', 'b', ['dashboard', 'a', 'c'], '/admin/a'],
    ['the first closable current tab goes home', 'a', 'a', ['dashboard', 'b', 'c'], HOME],
    ['a tab that is not current stays put', 'a', 'c', ['dashboard', 'b', 'c'], undefined],
    ['the home tab is not closed', 'dashboard', 'dashboard', paths(TABS), undefined],
  ])('%s', (_, closed, current, left, navigate) => {
    const result = closeTab(TABS, `/admin/${closed}`, `/admin/${current}`)
    expect(paths(result.tabs)).toEqual(left)
    expect(result.navigate).toBe(navigate)
  })

  it('goes to the dashboard when nothing is left', () => {
    expect(closeTab([tab('a')], '/admin/a', '/admin/a')).toEqual({ tabs: [], navigate: HOME })
  })
})

describe('closing a set of tabs from the menu', () => {
  it.each([
    ['others of home, current among them', 'dashboard', 'others', 'b', ['dashboard'], HOME],
    [
      'others of home, current is home',
      'dashboard',
      'others',
      'dashboard',
      ['dashboard'],
      undefined,
    ],
    ['others of b, current a', 'b', 'others', 'a', ['dashboard', 'b'], HOME],
    ['left of c, current a', 'c', 'left', 'a', ['dashboard', 'c'], HOME],
    ['left of c, current c', 'c', 'left', 'c', ['dashboard', 'c'], undefined],
    ['right of a, current c', 'a', 'right', 'c', ['dashboard', 'a'], '/admin/a'],
    ['right of a, current b', 'a', 'right', 'b', ['dashboard', 'a'], '/admin/a'],
    ['right of b, current a', 'b', 'right', 'a', ['dashboard', 'a', 'b'], undefined],
  ] as const)('%s', (_, at, set, current, left, navigate) => {
    const closing = tabsToClose(TABS, `/admin/${at}`, set)
    const result = closeTabs(TABS, closing, `/admin/${current}`)
    expect(paths(result.tabs)).toEqual(left)
    expect(result.navigate).toBe(navigate)
  })

  it('goes right when nothing remains to the left of the current page', () => {
    const tabs = [tab('a'), tab('b'), tab('c')]
    const result = closeTabs(tabs, new Set(['/admin/a', '/admin/b']), '/admin/b')
    expect(result).toEqual({ tabs: [tab('c')], navigate: '/admin/c' })
    expect(closeTabs(tabs, new Set(paths(tabs).map((p) => `/admin/${p}`)), '/admin/a')).toEqual({
      tabs: [],
      navigate: HOME,
    })
  })
})

describe('tab menu entries', () => {
  it.each([
    ['home', TABS, 'dashboard', { close: false, left: false, right: true, others: true }],
    ['first closable', TABS, 'a', { close: true, left: false, right: true, others: true }],
    ['last', TABS, 'c', { close: true, left: true, right: false, others: true }],
    [
      'home alone',
      [HOME_TAB],
      'dashboard',
      { close: false, left: false, right: false, others: false },
    ],
    [
      'only closable',
      [HOME_TAB, tab('a')],
      'a',
      { close: true, left: false, right: false, others: false },
    ],
  ])('%s', (_, tabs, at, enabled) => {
    expect(menuEnabled(tabs, `/admin/${at}`)).toEqual({ refresh: true, ...enabled })
  })
})

describe('tab menu placement', () => {
  const screen = { width: 1000, height: 700 }
  it.each([
    ['at the pointer', screen, { x: 300, y: 120 }, null, { x: 300, y: 120 }],
    ['pointer near the bottom right', screen, { x: 990, y: 690 }, null, { x: 832, y: 492 }],
    [
      'pointer wins over a box',
      screen,
      { x: 40, y: 50 },
      { right: 900, bottom: 90 },
      { x: 40, y: 50 },
    ],
    ['under the button', screen, null, { right: 980, bottom: 90 }, { x: 820, y: 96 }],
    ['button box near the bottom', screen, null, { right: 500, bottom: 650 }, { x: 340, y: 492 }],
    ['button box at the left edge', screen, null, { right: 100, bottom: 20 }, { x: 8, y: 26 }],
    ['no box', screen, null, null, { x: 832, y: 60 }],
    ['tiny window, pointer', { width: 120, height: 150 }, { x: 50, y: 60 }, null, { x: 8, y: 8 }],
    ['tiny window, no box', { width: 120, height: 150 }, null, null, { x: 8, y: 60 }],
  ])('%s', (_, window, pointer, box, at) => {
    expect(menuPosition(window, pointer, box)).toEqual(at)
  })
})
