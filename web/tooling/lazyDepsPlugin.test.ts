// @vitest-environment node
import { mkdtemp, readFile, readdir, rm } from 'node:fs/promises'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { fileURLToPath } from 'node:url'
import { build } from 'vite'
import { describe, expect, it } from 'vitest'
import {
  collectLazyDeps,
  injectLazyDeps,
  LAZY_DEPS_MARKER,
  type BundleChunk,
} from './lazyDepsPlugin'

function chunk(
  fileName: string,
  fields: Partial<BundleChunk> & { css?: string[] } = {},
): BundleChunk {
  const { css = [], ...rest } = fields
  return {
    type: 'chunk',
    fileName,
    isEntry: false,
    isDynamicEntry: false,
    facadeModuleId: null,
    imports: [],
    viteMetadata: { importedCss: new Set(css) },
    ...rest,
  }
}

describe('collectLazyDeps', () => {
  const root = '/app/web'
  const bundle = [
    chunk('assets/index.js', {
      isEntry: true,
      imports: ['assets/vendor.js'],
      css: ['assets/index.css'],
    }),
    chunk('assets/vendor.js'),
    chunk('assets/Shared.js', { imports: ['assets/vendor.js'], css: ['assets/Shared.css'] }),
    chunk('assets/Knowledge.js', {
      isDynamicEntry: true,
      facadeModuleId: '/app/web/pages/Knowledge.vue',
      imports: ['assets/Shared.js', 'assets/index.js', 'assets/vendor.js'],
      css: ['assets/Knowledge.css'],
    }),
    chunk('assets/Bots.js', {
      isDynamicEntry: true,
      facadeModuleId: '/app/web/pages/Bots.vue',
      imports: ['assets/Shared.js', 'assets/Knowledge.js'],
    }),
    chunk('assets/bridge.js', { isDynamicEntry: true, facadeModuleId: '/app/web/core/bridge.ts' }),
    chunk('assets/lib.js', { isDynamicEntry: true, facadeModuleId: '/app/node_modules/lib/x.js' }),
    { type: 'asset' as const },
  ]

  it('lists each lazy module with its chunks and their style sheets, leaving out what the entry loaded', () => {
    expect(collectLazyDeps(bundle, root)).toEqual({
      'pages/Knowledge.vue': [
        'assets/Knowledge.js',
        'assets/Shared.js',
        'assets/Shared.css',
        'assets/Knowledge.css',
      ],
      'pages/Bots.vue': [
        'assets/Bots.js',
        'assets/Shared.js',
        'assets/Shared.css',
        'assets/Knowledge.js',
        'assets/Knowledge.css',
      ],
      'core/bridge.ts': ['assets/bridge.js'],
    })
  })

  it('terminates on chunks that import each other', () => {
    const cyclic = [
      chunk('a.js', {
        isDynamicEntry: true,
        facadeModuleId: '/app/web/pages/A.vue',
        imports: ['b.js'],
      }),
      chunk('b.js', { imports: ['a.js'], css: ['b.css'] }),
    ]
    expect(collectLazyDeps(cyclic, root)).toEqual({ 'pages/A.vue': ['a.js', 'b.js', 'b.css'] })
  })
})

describe('injectLazyDeps', () => {
  const table = { 'pages/A.vue': ['assets/A.js', 'assets/A.css'] }

  it.each(['"', "'", '`'])('fills in the table quoted with %s', (quote) => {
    const code = { code: `export const t = JSON.parse(${quote}${LAZY_DEPS_MARKER}${quote})` }
    expect(injectLazyDeps(code, table)).toBe(true)
    const evaluated = new Function(code.code.replace('export const t =', 'return'))()
    expect(evaluated).toEqual(table)
  })

  it('leaves code without the marker alone', () => {
    const code = { code: 'const x = "__CVN_LAZY_DEPS"' }
    expect(injectLazyDeps(code, table)).toBe(false)
    expect(code.code).toBe('const x = "__CVN_LAZY_DEPS"')
  })
})

describe('production build', () => {
  it('gives every page the files it needs, all of which exist', async () => {
    const outDir = await mkdtemp(path.join(tmpdir(), 'cvn-build-'))
    try {
      await build({
        configFile: fileURLToPath(new URL('../../vite.config.ts', import.meta.url)),
        logLevel: 'silent',
        build: { outDir, emptyOutDir: true },
      })
      const assets = await readdir(path.join(outDir, 'assets'))
      const entry = assets.find((f) => /^index-.*\.js$/.test(f))!
      const code = await readFile(path.join(outDir, 'assets', entry), 'utf8')
      expect(code).not.toContain(LAZY_DEPS_MARKER)

      const literal = /JSON\.parse\(("(?:[^"\\]|\\.)*")\)/.exec(code)
      const table: Record<string, string[]> = JSON.parse(JSON.parse(literal![1]!))
      expect(Object.keys(table)).toContain('pages/Dashboard.vue')
      for (const [module, files] of Object.entries(table)) {
        const name = path.basename(module, path.extname(module))
        expect(files[0]).toMatch(new RegExp(`^assets/${name}-.*\\.js$`))
        for (const file of files) expect(assets).toContain(file.replace('assets/', ''))
      }
      // Every page shares the placeholder, whose scoped style must come along.
      expect(table['pages/Dashboard.vue']!.filter((f) => f.endsWith('.css'))).toHaveLength(1)
    } finally {
      await rm(outDir, { recursive: true, force: true })
    }
  }, 60_000)
})
