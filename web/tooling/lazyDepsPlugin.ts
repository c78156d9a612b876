import path from 'node:path'
import type { Plugin } from 'vite'

/**
 * The constant through which web/core/lazyDeps.ts receives the table as JSON text. In a build it is
 * first defined as this very text, a marker that is replaced with the real table once the bundle's
 * chunks and style sheets are known; on the dev server (and in unit tests) it is an empty table.
 */
export const LAZY_DEPS_MARKER = '__CVN_LAZY_DEPS__'

/** Lazily loaded module (path relative to the web root) → files to fetch before it runs. */
export type LazyDepsTable = Record<string, string[]>

/** The parts of an output chunk that the table is made of. */
export interface BundleChunk {
  type: 'chunk'
  fileName: string
  isEntry: boolean
  isDynamicEntry: boolean
  facadeModuleId: string | null
  imports: string[]
  viteMetadata?: { importedCss: Set<string> }
}

export type BundleItem = BundleChunk | { type: 'asset' }

/**
 * For every lazily loaded module under `root`: its own chunk, the chunks it imports statically and
 * all their style sheets, leaving out what the entry document has already loaded (the entry chunk,
 * the shared framework chunk and their styles).
 */
export function collectLazyDeps(items: Iterable<BundleItem>, root: string): LazyDepsTable {
  const chunks = new Map<string, BundleChunk>()
  for (const item of items) if (item.type === 'chunk') chunks.set(item.fileName, item)

  const loadedAtStart = new Set<string>()
  const markLoaded = (fileName: string): void => {
    if (loadedAtStart.has(fileName)) return
    loadedAtStart.add(fileName)
    for (const imported of chunks.get(fileName)?.imports ?? []) markLoaded(imported)
  }
  for (const chunk of chunks.values()) if (chunk.isEntry) markLoaded(chunk.fileName)

  const table: LazyDepsTable = {}
  for (const chunk of chunks.values()) {
    if (!chunk.isDynamicEntry || !chunk.facadeModuleId) continue
    const moduleFile = path.relative(root, chunk.facadeModuleId).split(path.sep).join('/')
    if (moduleFile.startsWith('..')) continue

    const files: string[] = []
    const visit = (fileName: string): void => {
      if (loadedAtStart.has(fileName) || files.includes(fileName)) return
      const dep = chunks.get(fileName)
      if (!dep) return
      files.push(fileName)
      for (const imported of dep.imports) visit(imported)
      for (const css of dep.viteMetadata?.importedCss ?? []) {
        if (!files.includes(css)) files.push(css)
      }
    }
    visit(chunk.fileName)
    table[moduleFile] = files
  }
  return table
}

/** Writes `table` over the marker wherever it occurs; returns whether it did. */
export function injectLazyDeps(chunk: { code: string }, table: LazyDepsTable): boolean {
  const marker = new RegExp(`(["'\`])${LAZY_DEPS_MARKER}\\1`, 'g')
  if (!marker.test(chunk.code)) return false
  const literal = JSON.stringify(JSON.stringify(table))
  chunk.code = chunk.code.replace(marker, () => literal)
  return true
}

/**
 * Feeds lazyImport (web/core/lazyImport.ts) the real dependency list of every page, so that a page's
 * style sheets are attached and loaded before its module runs.
 *
 * The table is written into the built code after the chunks got their hashed names. That leaves the
 * entry chunk's name correct: every file in the table is reachable from the entry's own dynamic
 * imports, so any change to one of them already changes the entry's hash.
 */
export function lazyDeps(): Plugin {
  let root = ''
  return {
    name: 'cvn:lazy-deps',
    enforce: 'post',
    config(_config, { command }) {
      const json = command === 'build' ? LAZY_DEPS_MARKER : '{}'
      return { define: { [LAZY_DEPS_MARKER]: JSON.stringify(json) } }
    },
    configResolved(config) {
      root = config.root
    },
    generateBundle(_options, bundle) {
      const table = collectLazyDeps(Object.values(bundle), root)
      let injected = false
      for (const item of Object.values(bundle)) {
        if (item.type === 'chunk' && injectLazyDeps(item, table)) injected = true
      }
      if (!injected && Object.keys(table).length > 0) {
        this.warn('lazily loaded modules found, but no dependency table to fill in')
      }
    },
  }
}
