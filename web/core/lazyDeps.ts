/**
 * Files that each lazily loaded module needs before it runs (its chunk, the chunks it imports and
 * their style sheets), keyed by the module's path under web/. The production build fills the table
 * in (web/tooling/lazyDepsPlugin.ts); the dev server delivers styles together with their modules,
 * so there it is empty.
 */
const table: Record<string, string[]> = JSON.parse(__CVN_LAZY_DEPS__)

export function lazyDeps(moduleFile: string): string[] {
  return table[moduleFile] ?? []
}
