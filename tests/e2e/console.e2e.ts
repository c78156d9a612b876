import type { Page } from '@playwright/test'

import { accounts, tokenOf, type Account } from './accounts'
import { expect, test } from './fixtures'
import seed from './seed.json' with { type: 'json' }

// Changes its own password, so no other suite may sign in with it.
const passwordAdmin = seed.tenants[0]!.users.find((user) => user.username === 'e2e-password-admin')!

async function signIn(page: Page, account: Account) {
  await page.goto('/admin/login')
  await page.getByPlaceholder('管理员账号', { exact: true }).fill(account.username)
  await page.getByPlaceholder('密码', { exact: true }).fill(account.password)
  await page.getByPlaceholder('密码', { exact: true }).press('Enter')
  await expect(page).toHaveURL(/\/admin\/dashboard$/)
}

const nav = (page: Page) => page.getByRole('navigation', { name: '控制台导航' })
const tabTitles = (page: Page) => page.locator('.tr-title')

async function openPage(page: Page, group: string, name: string) {
  await nav(page).getByRole('button', { name: group, exact: true }).click()
  await nav(page).getByRole('link', { name, exact: true }).click()
}

test.describe('console frame', () => {
  test('pages open as tabs that close with × and the tab menu', async ({ page }) => {
    await signIn(page, accounts.admin)
    await expect(nav(page).getByRole('button', { name: '平台' })).toHaveCount(0)

    await openPage(page, '智能', '知识库')
    await openPage(page, '运营', '工单管理')
    await openPage(page, '运营', '对话日志')
    await openPage(page, '系统', '系统设置')
    await expect(page).toHaveURL(/\/admin\/settings$/)
    await expect(tabTitles(page)).toHaveText([
      '数据看板',
      '知识库',
      '工单管理',
      '对话日志',
      '系统设置',
    ])

    // The current tab at the right end gives way to its left neighbour.
    await page.getByRole('button', { name: '关闭系统设置' }).click()
    await expect(page).toHaveURL(/\/admin\/logs$/)
    await expect(page.locator('.tb-page')).toHaveText('对话日志')

    await page.locator('.tr-tab', { hasText: '知识库' }).click({ button: 'right' })
    const menu = page.getByRole('menu', { name: '标签操作' })
    await expect(menu.getByRole('menuitem', { name: '关闭左侧' })).toHaveAttribute(
      'aria-disabled',
      'true',
    )
    await menu.getByRole('menuitem', { name: '关闭右侧' }).click()
    await expect(menu).toHaveCount(0)
    await expect(page).toHaveURL(/\/admin\/knowledge$/)
    await expect(tabTitles(page)).toHaveText(['数据看板', '知识库'])

    await page.getByRole('button', { name: '标签操作' }).click()
    await menu.getByRole('menuitem', { name: '关闭当前' }).click()
    await expect(page).toHaveURL(/\/admin\/dashboard$/)
    await expect(tabTitles(page)).toHaveText(['数据看板'])
  })

  test('the refresh button builds the current page again without a page load', async ({ page }) => {
    await signIn(page, accounts.admin)
    await openPage(page, '智能', '知识库')
    const content = page.locator('.cl-content > *').first()
    await content.evaluate((element) => element.setAttribute('data-old', 'yes'))
    await page.evaluate(() => Object.assign(window, { __sameDocument: true }))

    await page.getByRole('button', { name: '刷新当前页面' }).click()
    await expect(page.locator('.cl-content [data-old]')).toHaveCount(0)
    await expect(page.locator('.cl-content > *').first()).toBeVisible()
    expect(await page.evaluate(() => '__sameDocument' in window)).toBe(true)
    await expect(tabTitles(page)).toHaveText(['数据看板', '知识库'])
  })

  test("the user-information dialog shows the server's profile", async ({ page, request }) => {
    const token = await tokenOf(request, accounts.admin)
    const profile = (await (
      await request.get('/api/profile/me', { headers: { Authorization: `Bearer ${token}` } })
    ).json()) as { id: number; role_name: string }

    await signIn(page, accounts.admin)
    await page.locator('.um-trigger').click()
    await page.getByRole('menuitem', { name: '用户信息' }).click()
    const dialog = page.getByRole('dialog')
    await expect(dialog.locator('.pd-name')).toHaveText(accounts.admin.nickname)
    await expect(dialog.locator('.pd-role')).toHaveText(profile.role_name)
    const row = (label: string) => dialog.locator('.pd-row', { hasText: label }).locator('dd')
    await expect(row('登录账号')).toHaveText(accounts.admin.username)
    await expect(row('所属企业')).toHaveText(seed.tenants[0]!.name)
    await expect(row('企业状态')).toHaveText('正常')
    await expect(row('账号 ID')).toHaveText(`#${profile.id}`)
    await dialog.getByRole('button', { name: '关闭', exact: true }).last().click()
    await expect(dialog).toHaveCount(0)
  })

  test('a changed password signs out, and the new one signs in', async ({ page }) => {
    const newPassword = 'changed-pass-2'
    await signIn(page, passwordAdmin)
    await page.locator('.um-trigger').click()
    await page.getByRole('menuitem', { name: '修改密码' }).click()
    const dialog = page.getByRole('dialog')

    await dialog.getByPlaceholder('请输入当前密码').fill('not-the-password')
    await dialog.getByPlaceholder('至少 6 位').fill(newPassword)
    await dialog.getByPlaceholder('再次输入新密码').fill(newPassword)
    await dialog.getByRole('button', { name: '确认修改' }).click()
    await expect(dialog.getByRole('alert')).not.toBeEmpty()
    await expect(dialog.getByPlaceholder('至少 6 位')).toHaveValue(newPassword)

    await dialog.getByPlaceholder('请输入当前密码').fill(passwordAdmin.password)
    await dialog.getByPlaceholder('再次输入新密码').press('Enter')
    await expect(page.getByRole('status')).toHaveText('密码修改成功，请使用新密码重新登录')
    await expect(page).toHaveURL(/\/admin\/login$/)
    expect(await page.evaluate(() => localStorage.getItem('cvn_token'))).toBeNull()

    await signIn(page, { username: passwordAdmin.username, password: newPassword })
  })

  test('at phone width the menu button slides the navigation in', async ({ page }) => {
    await page.setViewportSize({ width: 375, height: 812 })
    await signIn(page, accounts.admin)
    const panel = nav(page)
    await expect(panel).not.toBeInViewport()

    await page.getByRole('button', { name: '打开菜单' }).click()
    await expect(panel).toBeInViewport({ ratio: 1 })
    await panel.getByRole('button', { name: '运营' }).click()
    await panel.getByRole('link', { name: '坐席管理' }).click()
    await expect(page).toHaveURL(/\/admin\/agents$/)
    await expect(panel).not.toBeInViewport()

    await page.getByRole('button', { name: '打开菜单' }).click()
    await expect(panel).toBeInViewport({ ratio: 1 })
    await page.locator('.nv-mask').click({ position: { x: 360, y: 400 } })
    await expect(panel).not.toBeInViewport()
  })
})
