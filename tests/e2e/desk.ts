import type { APIRequestContext, Browser, Dialog, Locator, Page } from '@playwright/test'

import { accounts, demoTenantId, tokenOf } from './accounts'

// A signed-in agent desk and a visitor's chat page, both against the server of the run.

/** Opens the workbench as the holder of `token`, talking to `backend`. */
export async function signedInDesk(
  page: Page,
  backend: string,
  token: string,
  nickname: string,
  role: 'agent' | 'admin' = 'agent',
) {
  await page.addInitScript(
    ([api, storedToken, storedNickname, storedRole]) => {
      localStorage.setItem('cvn_desktop_api', api!)
      localStorage.setItem('cvn_token', storedToken!)
      localStorage.setItem('cvn_role', storedRole!)
      localStorage.setItem('cvn_nickname', storedNickname!)
    },
    [backend, token, nickname, role],
  )
  await page.goto('/agent')
}

/** The console as the demo tenant's administrator, in a browser context of its own. */
export async function signedInConsole(
  browser: Browser,
  baseURL: string,
  token: string,
  path: string,
) {
  const context = await browser.newContext({ baseURL, locale: 'zh-CN' })
  await context.addInitScript((storedToken) => {
    localStorage.setItem('cvn_token', storedToken)
    localStorage.setItem('cvn_role', 'admin')
    localStorage.setItem('cvn_nickname', '演示管理员')
  }, token)
  const page = await context.newPage()
  await page.goto(path)
  return page
}

/** A visitor's chat page of the tenant `tenantId`, in a browser context of its own. */
export async function visitorPage(
  browser: Browser,
  baseURL: string,
  tenantId: number,
  customerName = '',
) {
  const context = await browser.newContext({ baseURL, locale: 'zh-CN' })
  const page = await context.newPage()
  const name = customerName ? `&customer_name=${encodeURIComponent(customerName)}` : ''
  await page.goto(`/chat?company=${tenantId}${name}`)
  return page
}

/** Answers the next native dialog of `page` with `answer` and resolves to its message. */
export function nextDialog(page: Page, answer?: string): Promise<string> {
  return new Promise((resolve) => {
    page.once('dialog', (dialog) => {
      resolve(dialog.message())
      void (answer === undefined ? dialog.accept() : dialog.accept(answer))
    })
  })
}

/**
 * Clicks `button` and accepts the `count` native dialogs that follow (a question, then its outcome),
 * listening before the click so that none is missed; resolves to their texts.
 */
export async function answered(page: Page, button: Locator, count = 1): Promise<string[]> {
  const texts: string[] = []
  const all = new Promise<string[]>((resolve) => {
    const take = (dialog: Dialog) => {
      texts.push(dialog.message())
      void dialog.accept()
      if (texts.length < count) return
      page.off('dialog', take)
      resolve(texts)
    }
    page.on('dialog', take)
  })
  await button.click()
  return all
}

/** The visitor sends `text` from the chat page's input. */
export async function ask(visitor: Page, text: string): Promise<void> {
  const input = visitor.getByPlaceholder('请输入您的问题')
  await input.fill(text)
  await input.press('Enter')
}

/** A few random letters that make a name this run's own among other runs' records. */
export const unique = () => Math.random().toString(36).slice(2, 8)

/** A visitor of the demo tenant asks for a human, and the desk opens the queued conversation. */
export async function servedVisitor(
  desk: Page,
  browser: Browser,
  baseURL: string,
  request: APIRequestContext,
  name: string,
) {
  // Other runs of the same test may have queued under the same name: make it this run's own.
  const customer = `${name} ${unique()}`
  const token = await tokenOf(request, accounts.demoAdmin)
  const tenantId = await demoTenantId(request)
  await signedInDesk(desk, baseURL, token, '演示管理员', 'admin')
  const visitor = await visitorPage(browser, baseURL, tenantId, customer)
  await visitor.getByRole('button', { name: '转人工' }).click()
  await desk.locator('.sl-item', { hasText: customer }).click()
  return visitor
}
