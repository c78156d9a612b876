import type { Page } from '@playwright/test'

import { accounts, tokenOf } from './accounts'
import { signedInDesk, visitorPage } from './desk'
import { test, expect, type BridgeCall } from './fixtures'

// The whole road of a conversation between a visitor's browser and an agent's desk (in desktop
// mode, with the shell bridge recorded), through the real server.

function bridgeCalls(page: Page) {
  return page.evaluate(() => (window as unknown as { __bridgeCalls: BridgeCall[] }).__bridgeCalls)
}

test('a visitor and an agent hold a whole conversation', async ({
  desktop,
  browser,
  baseURL,
  request,
}) => {
  test.setTimeout(60_000)
  const token = await tokenOf(request, accounts.agent)
  const me = await request.get('/api/profile/me', { headers: { Authorization: `Bearer ${token}` } })
  const tenantId = ((await me.json()) as { tenant_id: number }).tenant_id

  await signedInDesk(desktop, baseURL!, token, accounts.agent.nickname)
  await expect(desktop.getByText('选择左侧会话开始接待')).toBeVisible()

  const visitor = await visitorPage(browser, baseURL!, tenantId)
  await visitor.getByRole('button', { name: '转人工' }).click()
  await expect(visitor.getByText('已为您转接人工客服，请稍候...')).toBeVisible()

  // The queue reaches the desk: the list, the tray badge and the notification.
  await expect(desktop.getByText('排队中 (1)')).toBeVisible()
  await expect
    .poll(async () => (await bridgeCalls(desktop)).filter((c) => c.command === 'notify'))
    .toContainEqual({
      command: 'notify',
      args: { title: '新会话排队', body: '客户进入排队，请及时接入' },
    })
  await expect
    .poll(async () =>
      (await bridgeCalls(desktop)).filter((c) => c.command === 'set_tray_badge').at(-1),
    )
    .toEqual({ command: 'set_tray_badge', args: { count: 1 } })

  await desktop.locator('.sl-item').first().click()
  await desktop.getByRole('button', { name: '接入会话' }).click()
  await expect(
    visitor.getByRole('log').getByText(`已接入人工客服「${accounts.agent.nickname}」`),
  ).toBeVisible()

  // Both ways, markup shown as text on both sides.
  const visitorWords = '<b>我的订单</b>还没到'
  await visitor.getByPlaceholder('请输入您的问题').fill(visitorWords)
  await visitor.getByPlaceholder('请输入您的问题').press('Enter')
  await expect(desktop.getByText(visitorWords)).toBeVisible()
  const agentWords = '<i>马上</i>为您查询 https://example.com/track'
  const reply = desktop.getByPlaceholder('回复客户（Enter 发送）')
  await reply.fill(agentWords)
  await reply.press('Enter')
  await expect(visitor.getByText('为您查询', { exact: false })).toContainText('<i>马上</i>')
  await expect(desktop.locator('b', { hasText: '我的订单' })).toHaveCount(0)
  await expect(visitor.locator('i', { hasText: '马上' })).toHaveCount(0)

  // Close with a summary; the visitor rates the service.
  await desktop.getByRole('button', { name: '结束会话' }).click()
  await desktop.getByText('售后问题').click()
  await desktop.getByPlaceholder('一句话总结本次会话').fill('物流延迟，已查询')
  await desktop.getByRole('button', { name: '提交并结束' }).click()
  await expect(desktop.getByText('选择左侧会话开始接待')).toBeVisible()

  await expect(visitor.getByText('人工客服已结束本次会话，感谢您的咨询。')).toBeVisible()
  await expect(visitor.getByText('本次服务体验如何？')).toBeVisible()
  await visitor.getByRole('radio', { name: '4 / 5' }).click()
  await visitor.getByRole('button', { name: '提交评价' }).click()
  await expect(visitor.getByText('本次服务体验如何？')).toBeHidden()

  // The rating reached the server.
  await expect
    .poll(async () => {
      const answer = await request.get('/api/agent/sessions', {
        headers: { Authorization: `Bearer ${token}` },
      })
      const list = (await answer.json()) as { status: string; rating_star: number | null }[]
      return list.find((s) => s.status === 'closed')?.rating_star
    })
    .toBe(4)
  await visitor.context().close()
})
