import { accounts, tokenOf, type Account } from './accounts'
import { test, expect } from './fixtures'
import type { Page } from '@playwright/test'

async function signIn(page: Page, account: Account, fields: { user: string; password: string }) {
  await page.getByPlaceholder(fields.user, { exact: true }).fill(account.username)
  await page.getByPlaceholder(fields.password, { exact: true }).fill(account.password)
  await page.getByPlaceholder(fields.password, { exact: true }).press('Enter')
}

const agentForm = { user: '账号', password: '密码' }
const adminForm = { user: '管理员账号', password: '密码' }

function stored(page: Page) {
  return page.evaluate(() => ({
    token: localStorage.getItem('cvn_token'),
    role: localStorage.getItem('cvn_role'),
    nickname: localStorage.getItem('cvn_nickname'),
  }))
}

test.describe('agent sign-in', () => {
  test('an agent signs in and lands on the workbench', async ({ page }) => {
    await page.goto('/agent/login')
    await signIn(page, accounts.agent, agentForm)
    await expect(page).toHaveURL(/\/agent$/)
    expect(await stored(page)).toMatchObject({ role: 'agent', nickname: accounts.agent.nickname })
  })

  test('returns to the redirect target after signing in', async ({ page }) => {
    await page.goto('/admin/tickets')
    await expect(page).toHaveURL(/\/admin\/login\?redirect=/)
    await page.goto('/agent/login?redirect=%2Fadmin%2Ftickets')
    await signIn(page, accounts.admin, agentForm)
    await expect(page).toHaveURL(/\/admin\/tickets$/)
  })

  test("a wrong password shows the server's message and stores nothing", async ({ page }) => {
    await page.goto('/agent/login')
    await signIn(page, { ...accounts.agent, password: 'not-the-password' }, agentForm)
    await expect(page.getByRole('alert')).toHaveText('账号或密码错误')
    expect((await stored(page)).token).toBeNull()
    await expect(page.getByPlaceholder('账号', { exact: true })).toHaveValue(
      accounts.agent.username,
    )
  })
})

test.describe('administrator sign-in', () => {
  test('an administrator lands on the dashboard', async ({ page }) => {
    await page.goto('/admin/login')
    await signIn(page, accounts.admin, adminForm)
    await expect(page).toHaveURL(/\/admin\/dashboard$/)
    expect(await stored(page)).toMatchObject({ role: 'admin', nickname: accounts.admin.nickname })
  })

  test('an agent account is refused and nothing is stored', async ({ page }) => {
    await page.goto('/admin/login')
    await signIn(page, accounts.agent, adminForm)
    await expect(page.getByText('该账号不是管理员')).toBeVisible()
    expect(await stored(page)).toEqual({ token: null, role: null, nickname: null })
  })

  test('an administrator of a tenant that is not enabled goes to the plan store', async ({
    page,
  }) => {
    await page.goto('/admin/login?redirect=%2Fadmin%2Ftickets')
    await signIn(page, accounts.expiredAdmin, adminForm)
    await expect(page).toHaveURL(/\/admin\/plan-store$/)
  })

  test('the platform operator lands on the dashboard', async ({ page }) => {
    await page.goto('/admin/login')
    await signIn(page, accounts.root, adminForm)
    await expect(page).toHaveURL(/\/admin\/dashboard$/)
    expect((await stored(page)).role).toBe('superadmin')
  })

  test('a token in the address fragment signs in without the form', async ({ page, request }) => {
    const token = await tokenOf(request, accounts.admin)
    await page.goto(`/admin/login#token=${encodeURIComponent(token)}&x=1`)
    await expect(page).toHaveURL(/\/admin\/dashboard$/)
    expect(await stored(page)).toMatchObject({
      token,
      role: 'admin',
      nickname: accounts.admin.nickname,
    })
  })

  test('a stale token in the fragment is answered 401 and the sign-in page reloads clean', async ({
    page,
  }) => {
    await page.goto('/admin/login#token=no-such-token')
    await expect(page).toHaveURL(/\/admin\/login$/)
    await expect(page.getByPlaceholder('管理员账号')).toBeVisible()
    expect((await stored(page)).token).toBeNull()
  })
})
