// @vitest-environment node
import { readdir, readFile } from 'node:fs/promises'
import { createRequire } from 'node:module'
import path from 'node:path'
import { describe, expect, it } from 'vitest'
import { FETCH_STAND_IN_SOURCE, isAxiosFetchAdapter } from './axiosWithoutFetch'

const axiosLib = path.join(
  path.dirname(createRequire(import.meta.url).resolve('axios/package.json')),
  'lib',
)

/** The names a module's source exports. */
function exportedNames(source: string): string[] {
  const names = [...source.matchAll(/^export (?:const|function) (\w+)/gm)].map((m) => m[1]!)
  if (/^export default /m.test(source)) names.push('default')
  return names.sort()
}

describe("the stand-in for axios' fetch adapter", () => {
  it('exports what the real adapter exports, so that an axios update that changes it is noticed', async () => {
    const real = await readFile(path.join(axiosLib, 'adapters/fetch.js'), 'utf8')
    expect(exportedNames(FETCH_STAND_IN_SOURCE)).toEqual(exportedNames(real))
  })

  it('takes the place of the one import that axios makes of it', async () => {
    const files = (await readdir(axiosLib, { recursive: true })).filter((f) => f.endsWith('.js'))
    const importers: string[] = []
    for (const file of files) {
      const source = await readFile(path.join(axiosLib, file), 'utf8')
      if (/from '[./]*(?:adapters\/)?fetch\.js'/.test(source)) importers.push(file)
    }
    expect(importers).toEqual([path.join('adapters', 'adapters.js')])
  })

  it.each([
    ['./fetch.js', '/p/node_modules/axios/lib/adapters/adapters.js', true],
    ['./fetch.js', 'C:\\p\\node_modules\\axios\\lib\\adapters\\adapters.js', true],
    ['./xhr.js', '/p/node_modules/axios/lib/adapters/adapters.js', false],
    ['./fetch.js', '/p/web/core/adapters.js', false],
    ['./fetch.js', undefined, false],
  ])('%s from %s is replaced: %s', (source, importer, replaced) => {
    expect(isAxiosFetchAdapter(source, importer)).toBe(replaced)
  })
})
