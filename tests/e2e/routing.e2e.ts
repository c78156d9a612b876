import { accounts, tokenOf } from './accounts'
import { test, expect } from './fixtures'

function redirectOf(url: string): string | null {
  return new URL(url).searchParams.get('redirect')
}

test.describe('entry routes', () => {
  test('a browser opening / lands on the visitor chat page', async ({ page }) => {
    await page.goto('/')
    await expect(page).toHaveURL(/\/chat$/)
    await expect(page.getByPlaceholder('请输入您的问题')).toBeVisible()
  })

  test('inside the desktop shell / leads to the agent sign-in, returning to /agent', async ({
    desktop,
  }) => {
    await desktop.goto('/')
    await expect(desktop).toHaveURL(/\/agent\/login\?/)
    expect(redirectOf(desktop.url())).toBe('/agent')
  })

  test('/admin without a sign-in ends on the admin sign-in, returning to the dashboard', async ({
    page,
  }) => {
    await page.goto('/admin')
    await expect(page).toHaveURL(/\/admin\/login\?/)
    expect(redirectOf(page.url())).toBe('/admin/dashboard')
  })

  test('reloading a console route serves the application and shows that page', async ({
    page,
    request,
  }) => {
    // A real sign-in: the page loads its records at once, and an unknown token signs it out.
    const token = await tokenOf(request, accounts.admin)
    await page.goto('/chat')
    await page.evaluate((stored) => {
      localStorage.setItem('cvn_token', stored)
      localStorage.setItem('cvn_role', 'admin')
    }, token)
    const heading = page.getByRole('heading', { name: '机器人路由' })
    await page.goto('/admin/bots')
    await expect(heading).toBeVisible()
    await page.reload()
    await expect(page).toHaveURL(/\/admin\/bots$/)
    await expect(heading).toBeVisible()
  })

  test('an agent who opens a console page is sent to the workbench', async ({ page, request }) => {
    // A real sign-in: the workbench calls the server at once, and an unknown token signs it out.
    const token = await tokenOf(request, accounts.agent)
    await page.goto('/chat')
    await page.evaluate((stored) => {
      localStorage.setItem('cvn_token', stored)
      localStorage.setItem('cvn_role', 'agent')
    }, token)
    await page.goto('/admin/tickets')
    await expect(page).toHaveURL(/\/agent$/)
  })
})

test.describe('contact float', () => {
  test('shows on the admin sign-in and opens the QR card', async ({ page }) => {
    await page.goto('/admin/login')
    const button = page.getByRole('button', { name: '联系客服微信' })
    await expect(button).toBeVisible()
    await button.click()
    const picture = page.getByAltText('扫码添加客服微信')
    await expect(picture).toBeVisible()
    expect(await picture.evaluate((img: HTMLImageElement) => img.naturalWidth)).toBeGreaterThan(0)
    await page.getByRole('button', { name: '关闭' }).click()
    await expect(picture).toBeHidden()
  })

  test('does not show on the visitor chat page', async ({ page }) => {
    await page.goto('/chat')
    await expect(page.getByPlaceholder('请输入您的问题')).toBeVisible()
    await expect(page.getByRole('button', { name: '联系客服微信' })).toHaveCount(0)
  })
})

test.describe('served files', () => {
  const cases = [
    { path: '/assets/missing.js', type: 'text/html', entryDocument: true },
    { path: '/admin/bots', type: 'text/html', entryDocument: true },
    { path: '/widget.js', type: 'text/javascript', entryDocument: false },
    { path: '/kefu-qr.jpg', type: 'image/jpeg', entryDocument: false },
  ]
  for (const { path, type, entryDocument } of cases) {
    test(`${path} answers 200 ${type}`, async ({ request }) => {
      const response = await request.get(path)
      expect(response.status()).toBe(200)
      expect(response.headers()['content-type']).toContain(type)
      const body = await response.text()
      expect(body.includes('<div id="app"></div>')).toBe(entryDocument)
    })
  }
})
