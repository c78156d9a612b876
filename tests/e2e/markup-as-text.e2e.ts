import type { Page } from '@playwright/test'

import { accounts, demoTenantId, tokenOf } from './accounts'
import { signedInConsole, signedInDesk, unique } from './desk'
import { expect, test } from './fixtures'

// Every text that a visitor sets travels through the server to the workbench, the console's ticket
// page and the chat page. Markup in it shows as its own characters there, and none of it runs.

const IMG = '<img src=x onerror="window.__pwned=1">'
// Chromium writes a double quote of a chosen file's name as %22 in the upload.
const IMG_UNQUOTED = '<img src=x onerror=window.__pwned=1>'
const SCRIPT = '<script>window.__pwned=1</script>'

async function expectNothingRan(page: Page) {
  expect(await page.evaluate(() => (window as { __pwned?: unknown }).__pwned)).toBeUndefined()
  expect(await page.locator('img[src="x"], main script, #app script').count()).toBe(0)
}

test('markup that a visitor sets shows as text in the workbench, the console and the chat page', async ({
  page: desk,
  browser,
  baseURL,
  request,
}) => {
  test.setTimeout(90_000)
  const run = unique()
  const name = `${IMG}${run}`
  const message = `${SCRIPT}${IMG} 消息${run}`
  const fileName = `${IMG_UNQUOTED}${run}.txt` // a "/" would end the name at the server
  const linkTitle = `${SCRIPT} 链接${run}`
  const note = `${IMG} 评价${run}`
  const token = await tokenOf(request, accounts.demoAdmin)
  const tenantId = await demoTenantId(request)

  // The visitor's page, with a hold on its channel to send what the page itself offers no field for.
  const visitorContext = await browser.newContext({ baseURL, locale: 'zh-CN' })
  await visitorContext.addInitScript(() => {
    const Native = window.WebSocket
    window.WebSocket = class extends Native {
      constructor(...args: ConstructorParameters<typeof WebSocket>) {
        super(...args)
        ;(window as unknown as { __channel?: WebSocket }).__channel = this
      }
    }
  })
  const visitor = await visitorContext.newPage()
  await visitor.goto(`/chat?company=${tenantId}&customer_name=${encodeURIComponent(name)}`)
  await visitor.getByRole('button', { name: '转人工' }).click()

  // The workbench lists the queued conversation under the visitor's name; the agent takes it.
  await signedInDesk(desk, baseURL!, token, '演示管理员', 'admin')
  const entry = desk.locator('.sl-item', { hasText: run })
  await expect(entry).toContainText(name)
  await entry.click()
  await desk.getByRole('button', { name: '接入会话' }).click()

  const chat = visitor.getByRole('log')
  await expect(chat.getByText('已接入人工客服', { exact: false })).toBeVisible()
  const composer = visitor.getByPlaceholder('请输入您的问题')
  await composer.fill(message)
  await composer.press('Enter')
  await visitor.locator('input[type="file"]').setInputFiles({
    name: fileName,
    mimeType: 'text/plain',
    buffer: Buffer.from('订单号 20261215001'),
  })
  const frames = [
    {
      type: 'message',
      content: linkTitle,
      media_type: 'link',
      media_url: 'https://shop.example/spring',
      file_name: linkTitle,
    },
    { type: 'rate', star: 4, note },
  ]
  await visitor.evaluate((sent) => {
    const channel = (window as unknown as { __channel: WebSocket }).__channel
    for (const frame of sent) channel.send(JSON.stringify(frame))
  }, frames)
  await expect(chat.getByText(message, { exact: true })).toBeVisible()
  await expect(chat.getByText(fileName, { exact: true })).toBeVisible()
  await expectNothingRan(visitor)

  await expect(desk.getByText(message, { exact: true })).toBeVisible()
  await expect(desk.getByRole('link', { name: fileName })).toBeVisible()
  await expect(desk.getByRole('link', { name: linkTitle })).toBeVisible()

  // A ticket for the conversation takes the visitor's name; its own fields carry markup too.
  const sessionId = await visitor.evaluate(() => localStorage.getItem('cvn_session_id'))
  const ticketTitle = `${IMG} 工单${run}`
  const ticketContent = `${SCRIPT} 描述${run}`
  const ticketNote = `${IMG} 备注${run}`
  const auth = { Authorization: `Bearer ${token}` }
  const created = await request.post('/api/tickets', {
    headers: auth,
    data: { title: ticketTitle, content: ticketContent, priority: 'normal', session_id: sessionId },
  })
  expect(created.ok()).toBe(true)
  const { id } = (await created.json()) as { id: number }
  const moved = await request.put(`/api/tickets/${id}`, {
    headers: auth,
    data: { status: 'processing', note: ticketNote },
  })
  expect(moved.ok()).toBe(true)

  // The conversation again, now with its ticket in the customer profile.
  await desk.reload()
  await desk.getByRole('tab', { name: /进行中/ }).click()
  await entry.click()
  await expect(desk.getByText(message, { exact: true })).toBeVisible()
  const column = desk.getByRole('complementary', { name: '会话详情' })
  await expect(column).toContainText(name)
  await expect(column).toContainText(ticketTitle)
  await expectNothingRan(desk)

  // The console's ticket page: the row and the ticket's history.
  const console = await signedInConsole(browser, baseURL!, token, '/admin/tickets')
  const row = console.locator('tbody tr', { hasText: run })
  await expect(row).toContainText(ticketTitle)
  await expect(row).toContainText(name)
  await row.getByRole('link', { name: ticketTitle }).click()
  const detail = console.getByRole('dialog', { name: /^工单 #/ })
  await expect(detail).toContainText(ticketContent)
  await expect(detail).toContainText(ticketNote)
  await expectNothingRan(console)

  await visitorContext.close()
  await console.context().close()
})
