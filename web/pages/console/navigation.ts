/** The console's navigation: its groups of pages, who sees which, and the name of each page. */
import {
  CONSOLE_GROUPS,
  CONSOLE_PAGES,
  consolePath,
  listedFor,
  type ConsolePage,
} from '@/core/consolePages'

export interface NavItem {
  path: string
  name: string
}

export interface NavGroup {
  key: string
  /** Shown in the dark group column. */
  short: string
  /** Heads the item column; the group button's tooltip. */
  title: string
  items: readonly NavItem[]
}

export const HOME_PATH = '/admin/dashboard'

/** The groups that list any of `pages`, in group order. */
function groupsOf(pages: readonly ConsolePage[]): NavGroup[] {
  return CONSOLE_GROUPS.map((group) => ({
    ...group,
    items: pages
      .filter((page) => page.group === group.key)
      .map((page) => ({ path: consolePath(page), name: page.title })),
  })).filter((group) => group.items.length > 0)
}

/** The groups the stored role may see, with the pages listed for it. */
export function visibleGroups(role: string): NavGroup[] {
  return groupsOf(CONSOLE_PAGES.filter((page) => listedFor(page, role)))
}

/** The visible group that holds `path`, if any. */
export function groupOf(groups: readonly NavGroup[], path: string): NavGroup | undefined {
  return groups.find((group) => group.items.some((item) => item.path === path))
}

/** The item's name among the visible groups, else the path's last segment. */
export function pageName(groups: readonly NavGroup[], path: string): string {
  for (const group of groups) {
    const item = group.items.find((entry) => entry.path === path)
    if (item) return item.name
  }
  return path.split('/').filter(Boolean).pop() ?? path
}
