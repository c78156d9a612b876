import { test as base, type Browser, type BrowserContext, type Page } from '@playwright/test'

export interface BridgeCall {
  command: string
  args: Record<string, unknown>
}

/** Records what the pages of a context report as blocked by their Content Security Policy. */
function watchPolicy(context: BrowserContext, violations: string[]) {
  context.on('console', (message) => {
    if (message.type() === 'error' && message.text().includes('Content Security Policy'))
      violations.push(`${message.page()?.url() ?? message.location().url}: ${message.text()}`)
  })
}

// Pages run against the server started by global-setup. `desktop` gives a page that sees a shell
// bridge, recording each call instead of reaching a real shell. Every test fails when a page of it,
// in its own context or in one it opens, does something the pages' security policy blocks.
export const test = base.extend<{ desktop: Page; policyViolations: void }>({
  baseURL: async ({}, use) => {
    const url = process.env.CORVANA_BASE_URL
    if (!url)
      throw new Error('CORVANA_BASE_URL is not set: the global setup did not start the server')
    await use(url)
  },
  desktop: async ({ page }, use) => {
    await page.addInitScript(() => {
      const calls: BridgeCall[] = []
      Object.defineProperty(window, '__bridgeCalls', { value: calls })
      Object.defineProperty(window, '__SHELL_BRIDGE__', {
        value: Object.freeze({
          invoke: (command: string, args: Record<string, unknown> = {}) => {
            calls.push({ command, args })
            return ['notify', 'set_tray_badge', 'quit'].includes(command)
              ? Promise.resolve(null)
              : Promise.reject(new Error(`unknown command ${command}`))
          },
        }),
      })
    })
    await use(page)
  },
  policyViolations: [
    async ({ browser, context }, use) => {
      const violations: string[] = []
      watchPolicy(context, violations)
      const newContext = browser.newContext.bind(browser)
      browser.newContext = async (...options: Parameters<Browser['newContext']>) => {
        const created = await newContext(...options)
        watchPolicy(created, violations)
        return created
      }
      try {
        await use()
      } finally {
        delete (browser as Partial<Browser>).newContext
      }
      base.expect(violations, 'blocked by the Content Security Policy').toEqual([])
    },
    { auto: true },
  ],
})

export { expect } from '@playwright/test'
