import type { Component } from 'vue'
import { lazyDeps } from './lazyDeps'
import { lazyImport } from './lazyImport'

// One module per page, each loaded on the first navigation to it.
const pageModules = import.meta.glob<{ default: Component }>('../pages/*.vue')

/** Route component that loads web/pages/<name>.vue together with its style sheets. */
export function page(name: string): () => Promise<{ default: Component }> {
  const file = `pages/${name}.vue`
  const load = pageModules[`../${file}`]
  if (!load) throw new Error(`There is no page component ${name}`)
  return () => lazyImport(load, lazyDeps(file))
}
