import { demoTenantId } from './accounts'
import { test, expect } from './fixtures'
import { startServer } from './server'

const demoWelcome =
  '您好，欢迎光临演示企业！我是智能客服，退换货、物流、运费、发票等问题都可以问我。'
const shippingAnswer = '订单实付满 99 元包邮'

test.describe('visitor chat against the demo tenant', () => {
  let company = 0
  test.beforeAll(async ({ request }) => {
    company = await demoTenantId(request)
  })

  test('welcome, and a quick question answered from the knowledge base', async ({ page }) => {
    await page.goto(`/chat?company=${company}`)
    await expect(page.getByText(demoWelcome)).toBeVisible()
    await page.getByRole('button', { name: '运费多少' }).click()
    await expect(page.getByText(shippingAnswer)).toBeVisible()
  })

  test('asking for a human puts the visitor in the queue', async ({ page }) => {
    await page.goto(`/chat?company=${company}`)
    await expect(page.getByText(demoWelcome)).toBeVisible()
    await page.getByRole('button', { name: '转人工' }).click()
    await expect(page.getByText('已为您转接人工客服，请稍候...')).toBeVisible()
  })

  test('markup in a message is shown as text', async ({ page }) => {
    await page.goto(`/chat?company=${company}`)
    const payload = '<img src=x onerror="window.__pwned=1"><b>粗体</b>'
    await page.getByPlaceholder('请输入您的问题').fill(payload)
    await page.getByPlaceholder('请输入您的问题').press('Enter')
    await expect(page.getByText(payload)).toBeVisible()
    expect(
      await page.evaluate(() => (window as unknown as { __pwned?: number }).__pwned),
    ).toBeUndefined()
  })

  test('a file sent by the visitor shows with its name', async ({ page }) => {
    await page.goto(`/chat?company=${company}`)
    await expect(page.getByText(demoWelcome)).toBeVisible()
    await page.locator('input[type="file"]').setInputFiles({
      name: '退货申请.txt',
      mimeType: 'text/plain',
      buffer: Buffer.from('订单号 20261215001'),
    })
    await expect(page.getByText('退货申请.txt')).toBeVisible()
  })

  test('the English page', async ({ page }) => {
    await page.goto(`/chat?company=${company}`)
    await page.getByRole('button', { name: 'English' }).click()
    await expect(page.getByPlaceholder('Type your question')).toBeVisible()
    await page.getByRole('button', { name: 'Agent' }).click()
    await expect(
      page.getByText('We are transferring you to a human agent, please wait...'),
    ).toBeVisible()
  })
})

test('a server killed mid-conversation comes back with nothing lost or repeated', async ({
  page,
}) => {
  test.setTimeout(60_000)
  const first = await startServer(['--demo'])
  const listen = new URL(first.baseUrl).host
  let second: Awaited<ReturnType<typeof startServer>> | undefined
  try {
    await page.goto(`${first.baseUrl}/chat`)
    const input = page.getByPlaceholder('请输入您的问题')
    await input.fill('多久发货')
    await input.press('Enter')
    await expect(page.getByText('现货商品在付款后 48 小时内发货', { exact: false })).toBeVisible()

    await first.crash()
    for (const question of ['运费怎么算', '可以开发票吗']) {
      await input.fill(question)
      await input.press('Enter')
    }
    await expect(page.getByText('网络不稳定，消息已暂存，恢复后自动发送')).toBeVisible()

    second = await startServer(['--demo'], { dataDir: first.dataDir, listen })
    await page
      .getByRole('button', { name: '立即重试' })
      .click({ timeout: 2_000 })
      .catch(() => undefined)
    await expect(page.getByText(shippingAnswer)).toHaveCount(1, { timeout: 20_000 })
    await expect(page.getByText('电子普通发票', { exact: false })).toHaveCount(1)
    await expect(page.getByText('多久发货', { exact: true })).toHaveCount(1)
    await expect(page.getByText('运费怎么算', { exact: true })).toHaveCount(1)
  } finally {
    await second?.stop()
    await first.stop()
  }
})
