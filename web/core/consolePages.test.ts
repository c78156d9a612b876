import { describe, expect, it } from 'vitest'
import { CONSOLE_PAGES, listedFor } from './consolePages'

describe('console page registry', () => {
  it('gives every page a path of its own', () => {
    const paths = CONSOLE_PAGES.map((page) => page.path)
    expect(paths.filter((path, i) => paths.indexOf(path) !== i)).toEqual([])
  })

  // The navigation never offers a page that would send its reader to their home instead.
  const consoleRoles = [...new Set(CONSOLE_PAGES.flatMap((page) => page.access.route))]
  it.each(CONSOLE_PAGES.map((page) => [page.path, page] as const))(
    '%s is listed only for roles its route admits',
    (_path, page) => {
      const listed = consoleRoles.filter((role) => listedFor(page, role))
      expect(page.access.route).toEqual(expect.arrayContaining(listed))
    },
  )
})
