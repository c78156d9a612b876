/**
 * Loads a lazily imported module after the files it depends on have been requested: every
 * dependency is requested at most once per page load; scripts get a module-preload hint that is not
 * waited for, style sheets are attached and waited for, so a page never renders unstyled.
 */

/** Dependency path → the load of its style sheet, or null when there is nothing to wait for. */
const requested = new Map<string, Promise<void> | null>()

function findLink(rel: string, href: string): HTMLLinkElement | undefined {
  const absolute = new URL(href, document.baseURI).href
  return Array.from(document.querySelectorAll<HTMLLinkElement>(`link[rel="${rel}"]`)).find(
    (link) => link.getAttribute('href') === href || link.href === absolute,
  )
}

function addLink(rel: string, href: string): HTMLLinkElement {
  const link = document.createElement('link')
  link.rel = rel
  link.href = href
  document.head.appendChild(link)
  return link
}

function request(path: string): Promise<void> | null {
  if (!path.endsWith('.css')) {
    if (!findLink('modulepreload', path)) addLink('modulepreload', path)
    return null
  }
  if (findLink('stylesheet', path)) return null
  return new Promise<void>((resolve, reject) => {
    const link = addLink('stylesheet', path)
    link.addEventListener('load', () => resolve())
    link.addEventListener('error', () => reject(new Error(`Unable to preload CSS for ${path}`)))
  })
}

export async function lazyImport<T>(
  loader: () => Promise<T>,
  deps: readonly string[] = [],
): Promise<T> {
  const styleSheets: Promise<void>[] = []
  for (const dep of deps) {
    const path = dep.startsWith('/') ? dep : `/${dep}`
    if (!requested.has(path)) requested.set(path, request(path))
    const loading = requested.get(path)
    if (loading) styleSheets.push(loading)
  }
  await Promise.all(styleSheets)
  return loader()
}
