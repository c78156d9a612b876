// @vitest-environment node
import { readdir, readFile } from 'node:fs/promises'
import { createRequire } from 'node:module'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { describe, expect, it } from 'vitest'
import { AXIOS_STAND_INS, axiosStandInFor } from './axiosStandIns'

const axiosLib = path.join(
  path.dirname(createRequire(import.meta.url).resolve('axios/package.json')),
  'lib',
)
const webRoot = fileURLToPath(new URL('..', import.meta.url))

/** The names a module's source exports. */
function exportedNames(source: string): string[] {
  const names = [...source.matchAll(/^export (?:const|function) (\w+)/gm)].map((m) => m[1]!)
  if (/^export default /m.test(source)) names.push('default')
  return names.sort()
}

describe('the stand-ins for parts of axios that the web interface never runs', () => {
  it.each(Object.entries(AXIOS_STAND_INS))(
    '%s exports what the real module exports, so that an axios update that changes it is noticed',
    async (module, standIn) => {
      const real = await readFile(path.join(axiosLib, module), 'utf8')
      expect(exportedNames(standIn)).toEqual(exportedNames(real))
    },
  )

  it('leave out only what no module of the web interface uses', async () => {
    const files = (await readdir(webRoot, { recursive: true })).filter(
      (file) => /\.(ts|vue)$/.test(file) && !file.startsWith('tooling'),
    )
    const users: string[] = []
    for (const file of files) {
      const source = await readFile(path.join(webRoot, file), 'utf8')
      if (/HttpStatusCode|CancelToken|formToJSON|adapter: *'fetch'/.test(source)) users.push(file)
    }
    expect(users).toEqual([])
  })

  it.each([
    ['./fetch.js', '/p/node_modules/axios/lib/adapters/adapters.js', 'adapters/fetch.js'],
    [
      './helpers/HttpStatusCode.js',
      '/p/node_modules/axios/lib/axios.js',
      'helpers/HttpStatusCode.js',
    ],
    [
      '../helpers/formDataToJSON.js',
      '/p/node_modules/axios/lib/defaults/index.js',
      'helpers/formDataToJSON.js',
    ],
    ['./xhr.js', '/p/node_modules/axios/lib/adapters/adapters.js', null],
    ['./fetch.js', '/p/web/core/adapters.js', null],
    ['axios', '/p/web/core/api.ts', null],
    ['./fetch.js', undefined, null],
  ])('%s from %s is replaced by the stand-in of %s', (source, importer, module) => {
    expect(axiosStandInFor(source, importer)).toBe(module)
  })
})
