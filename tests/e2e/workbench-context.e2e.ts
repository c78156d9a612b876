import { accounts, demoTenantId, tokenOf } from './accounts'
import { signedInDesk } from './desk'
import { test, expect } from './fixtures'

// The context column and the order lookup against the real server: the demo tenant's quick
// replies, and the demonstration order platform that makes up orders for any phone number.

test('a quick reply fills the input, and the order lookup finds the visitor orders', async ({
  page: desk,
  browser,
  baseURL,
  request,
}) => {
  test.setTimeout(60_000)
  const token = await tokenOf(request, accounts.demoAdmin)
  const tenantId = await demoTenantId(request)
  const customer = '订单测试访客'
  const phone = '13900001111'

  await signedInDesk(desk, baseURL!, token, '演示管理员', 'admin')
  const visitorContext = await browser.newContext({ baseURL, locale: 'zh-CN' })
  const visitor = await visitorContext.newPage()
  await visitor.goto(
    `/chat?company=${tenantId}&customer_name=${encodeURIComponent(customer)}&customer_phone=${phone}`,
  )
  await visitor.getByRole('button', { name: '转人工' }).click()
  await desk.locator('.sl-item', { hasText: customer }).click()

  const column = desk.getByRole('complementary', { name: '会话详情' })
  await expect(column.getByText(phone, { exact: true })).toBeVisible()
  const reply = column.getByRole('button', { name: '退款时效' })
  await expect(reply).toBeDisabled()

  await desk.getByRole('button', { name: '接入会话' }).click()
  const input = desk.getByPlaceholder('回复客户（Enter 发送）')
  await input.fill('先写的半句')
  await reply.click()
  await expect(input).toHaveValue('退款审核通过后原路退回，微信、支付宝通常 1–3 个工作日到账。')
  await expect(input).toBeFocused()

  // The header's button opens the lookup with the visitor's phone already filled in.
  await desk.getByRole('button', { name: '📦 订单' }).click()
  const lookup = desk.getByRole('dialog', { name: '📦 订单查询' })
  await expect(lookup.getByRole('button', { name: '演示', exact: true })).toHaveAttribute(
    'aria-pressed',
    'true',
  )
  await expect(lookup.getByPlaceholder('客户手机号')).toHaveValue(phone)
  await lookup.getByRole('button', { name: '查询', exact: true }).click()

  // One of the demo orders for this number is being refunded: it has both logistics and refunds.
  const orders = lookup.getByRole('list', { name: '订单列表' }).getByRole('listitem')
  await expect(orders).not.toHaveCount(0)
  const refunding = orders.filter({ hasText: '退款中' }).first()
  await expect(refunding).toContainText(/演示 · ¥\d+\.\d{2} · /)
  await refunding.locator('.ol-main').click()
  const detail = lookup.getByRole('region', { name: '订单详情' })
  await expect(detail).toContainText(phone)
  await expect(detail.getByRole('heading', { name: '退款 / 售后' })).toHaveCount(0)
  await refunding.getByRole('button', { name: '物流', exact: true }).click()
  await expect(detail.getByRole('heading', { name: /^物流轨迹/ })).toBeVisible()
  await expect(detail.locator('.ol-traces li')).not.toHaveCount(0)
  await refunding.getByRole('button', { name: '退款', exact: true }).click()
  await expect(detail.getByRole('heading', { name: '退款 / 售后' })).toBeVisible()
  await expect(detail.locator('.ol-refunds li').first()).toContainText(
    /处理中 商品与描述不符 · ¥\d+\.\d{2}/,
  )

  // Nothing is found for an order number no platform knows.
  await lookup.getByPlaceholder('客户手机号').fill('')
  await lookup.getByPlaceholder('订单号（如 CV202608260001）').fill('NO-SUCH-ORDER')
  await lookup.getByPlaceholder('订单号（如 CV202608260001）').press('Enter')
  await expect(lookup.getByText('未查询到订单，试试其他平台或查询条件')).toBeVisible()

  await lookup.getByRole('button', { name: '关闭' }).click()
  await expect(lookup).toBeHidden()
  await visitorContext.close()
})
