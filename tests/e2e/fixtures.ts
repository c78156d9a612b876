import { test as base, type Page } from '@playwright/test'

export interface BridgeCall {
  command: string
  args: Record<string, unknown>
}

// Pages run against the server started by global-setup. `desktop` gives a page that sees a shell
// bridge, recording each call instead of reaching a real shell.
export const test = base.extend<{ desktop: Page }>({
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
})

export { expect } from '@playwright/test'
