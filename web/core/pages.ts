import type { Component } from 'vue'

// One module per page, each loaded on the first navigation to it. The build wraps every lazy import
// in its preloader, which gives the page's modules preload hints and attaches its style sheets and
// waits for them before the page's module runs.
const pageModules = import.meta.glob<{ default: Component }>('../pages/*.vue')

/** Route component that loads web/pages/<name>.vue together with its style sheets. */
export function page(name: string): () => Promise<{ default: Component }> {
  const load = pageModules[`../pages/${name}.vue`]
  if (!load) throw new Error(`There is no page component ${name}`)
  return load
}
