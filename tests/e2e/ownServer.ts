import {
  request as requests,
  type APIRequestContext,
  type Browser,
  type BrowserContext,
  type Page,
} from '@playwright/test'

import { tenantIdOf, tokenOf, type Account } from './accounts'
import { signedInConsole, visitorPage } from './desk'
import { test, expect } from './fixtures'
import type { RunningServer } from './server'

type Method = 'get' | 'post' | 'put' | 'delete'

/**
 * A server of a test file's own, for tests whose changes must not reach the suites sharing the run's
 * server: started by `start` before the file's tests and stopped after them, with its interface
 * as the seed's accounts and the browser pages a test opens against it, closed after each test.
 */
export function ownServer(start: () => Promise<RunningServer>) {
  let server: RunningServer
  let api: APIRequestContext
  const opened: BrowserContext[] = []

  test.beforeAll(async () => {
    server = await start()
    api = await requests.newContext({ baseURL: server.baseUrl })
  })
  test.afterAll(async () => {
    await api?.dispose()
    await server?.stop()
  })
  test.afterEach(async () => {
    await Promise.all(opened.splice(0).map((context) => context.close()))
  })

  /** Closes the page's browser context after the test. */
  const kept = (page: Page) => {
    opened.push(page.context())
    return page
  }

  return {
    get server() {
      return server
    },
    get api() {
      return api
    },
    kept,

    /** Calls the server's interface as `account` and fails the test on an error answer. */
    async call(account: Account, method: Method, route: string, data?: object): Promise<unknown> {
      const token = await tokenOf(api, account)
      const response = await api[method](`/api${route}`, {
        headers: { Authorization: `Bearer ${token}` },
        data,
      })
      expect(response.ok(), `${method.toUpperCase()} ${route}: ${await response.text()}`).toBe(true)
      return response.json()
    },

    /** The console of `account`, open on `route`. */
    async consoleOf(browser: Browser, account: Account, route: string): Promise<Page> {
      return kept(
        await signedInConsole(browser, server.baseUrl, await tokenOf(api, account), route),
      )
    },

    /** The chat page of a new visitor of `account`'s tenant. */
    async visitorOf(browser: Browser, account: Account, customer = ''): Promise<Page> {
      return kept(
        await visitorPage(browser, server.baseUrl, await tenantIdOf(api, account), customer),
      )
    },
  }
}
