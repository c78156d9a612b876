import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createMemoryHistory, createRouter } from 'vue-router'

type LazyImport = typeof import('./lazyImport').lazyImport
let lazyImport: LazyImport

beforeEach(async () => {
  document.head.innerHTML = ''
  // "At most once" is per page load: a fresh module is a fresh page.
  vi.resetModules()
  ;({ lazyImport } = await import('./lazyImport'))
})

const links = () =>
  Array.from(document.head.querySelectorAll('link')).map((l) => [l.rel, l.getAttribute('href')])
const sheet = (href: string) =>
  document.head.querySelector<HTMLLinkElement>(`link[rel="stylesheet"][href="${href}"]`)!
const settle = () => new Promise((resolve) => setTimeout(resolve, 0))

function page() {
  const module = { default: { name: 'Page' } }
  return { module, loader: vi.fn(() => Promise.resolve(module)) }
}

describe('lazyImport', () => {
  it('attaches the style sheets and waits for them before loading the module', async () => {
    const { module, loader } = page()
    const loading = lazyImport(loader, ['assets/Page.js', 'assets/Page.css', '/assets/Shared.css'])

    expect(links()).toEqual([
      ['modulepreload', '/assets/Page.js'],
      ['stylesheet', '/assets/Page.css'],
      ['stylesheet', '/assets/Shared.css'],
    ])
    sheet('/assets/Page.css').dispatchEvent(new Event('load'))
    await settle()
    expect(loader).not.toHaveBeenCalled()

    sheet('/assets/Shared.css').dispatchEvent(new Event('load'))
    await expect(loading).resolves.toBe(module)
    expect(loader).toHaveBeenCalledOnce()
  })

  it('does not wait for module-preload hints', async () => {
    const { module, loader } = page()
    await expect(lazyImport(loader, ['assets/Page.js', 'assets/Chart.js'])).resolves.toBe(module)
    expect(links()).toEqual([
      ['modulepreload', '/assets/Page.js'],
      ['modulepreload', '/assets/Chart.js'],
    ])
  })

  it('fails without loading the module when a style sheet fails', async () => {
    const { loader } = page()
    const loading = lazyImport(loader, ['assets/Page.css'])
    sheet('/assets/Page.css').dispatchEvent(new Event('error'))
    await expect(loading).rejects.toThrow(new Error('Unable to preload CSS for /assets/Page.css'))
    expect(loader).not.toHaveBeenCalled()
  })

  it('requests each dependency once per page load, and later loads wait for the same sheet', async () => {
    const first = page()
    const second = page()
    const a = lazyImport(first.loader, ['assets/Shared.js', 'assets/Shared.css'])
    const b = lazyImport(second.loader, ['/assets/Shared.js', 'assets/Shared.css'])
    await settle()
    expect(second.loader).not.toHaveBeenCalled()

    sheet('/assets/Shared.css').dispatchEvent(new Event('load'))
    await Promise.all([a, b])
    await lazyImport(page().loader, ['assets/Shared.css', 'assets/Shared.js'])
    expect(links()).toEqual([
      ['modulepreload', '/assets/Shared.js'],
      ['stylesheet', '/assets/Shared.css'],
    ])
  })

  it('uses a style sheet link that is already in the document', async () => {
    document.head.innerHTML = '<link rel="stylesheet" href="/assets/index.css">'
    const { module, loader } = page()
    await expect(lazyImport(loader, ['assets/index.css'])).resolves.toBe(module)
    expect(links()).toEqual([['stylesheet', '/assets/index.css']])
  })

  describe('as a route component', () => {
    async function failedNavigation(fail: 'style sheet' | 'module') {
      // The router reports the failed navigation on the console.
      vi.spyOn(console, 'warn').mockImplementation(() => undefined)
      vi.spyOn(console, 'error').mockImplementation(() => undefined)
      const broken = new Error('Failed to fetch dynamically imported module')
      const router = createRouter({
        history: createMemoryHistory(),
        routes: [
          { path: '/a', component: { template: '<p>A</p>' } },
          {
            path: '/b',
            component: () =>
              lazyImport(
                () =>
                  fail === 'module' ? Promise.reject(broken) : Promise.resolve({ default: {} }),
                ['assets/B.css'],
              ),
          },
        ],
      })
      await router.push('/a')
      const navigation = router.push('/b')
      await settle()
      sheet('/assets/B.css').dispatchEvent(new Event(fail === 'module' ? 'load' : 'error'))
      return { navigation, router }
    }

    it.each([
      ['style sheet', 'Unable to preload CSS for /assets/B.css'],
      ['module', 'Failed to fetch dynamically imported module'],
    ] as const)(
      'a failing %s fails the navigation and the current route stays',
      async (fail, message) => {
        const { navigation, router } = await failedNavigation(fail)
        await expect(navigation).rejects.toThrow(message)
        expect(router.currentRoute.value.path).toBe('/a')
      },
    )
  })
})
