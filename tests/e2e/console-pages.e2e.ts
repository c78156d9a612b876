import { accounts, demoTenantId, tokenOf } from './accounts'
import { nextDialog, signedInConsole, signedInDesk, unique, visitorPage } from './desk'
import { test, expect } from './fixtures'

// The console's quick-reply and ticket pages against the real server, and what the workbench
// shows of their records: a reply in the context column, a ticket in the customer profile.

test('a quick reply made in the console is offered in the workbench until it is disabled', async ({
  page: desk,
  browser,
  baseURL,
  request,
}) => {
  test.setTimeout(90_000)
  const token = await tokenOf(request, accounts.demoAdmin)
  const tenantId = await demoTenantId(request)
  const title = `e2e话术${unique()}`
  const console = await signedInConsole(browser, baseURL!, token, '/admin/quick-replies')

  await expect(console.getByRole('heading', { name: '快捷回复话术库' })).toBeVisible()
  // The demo tenant has replies already: loading the defaults adds nothing.
  const seeded = nextDialog(console)
  await console.getByRole('button', { name: '载入默认话术' }).click()
  expect(await seeded).toBe('已存在话术，跳过（幂等）')

  await console.getByRole('button', { name: '+ 新建话术' }).click()
  let dialog = console.getByRole('dialog', { name: '新建话术' })
  await dialog.getByPlaceholder('如：开场 / 售后 / 告别').fill('售后')
  await dialog.getByPlaceholder('话术简称（侧栏按钮文案）').fill(title)
  await dialog.getByPlaceholder('话术正文（坐席发送给客户的文字）').fill('初稿')
  await dialog.getByRole('button', { name: '保存' }).click()
  await expect(dialog).toBeHidden()
  const card = console.locator('.qr-card', { hasText: title })
  await expect(card).toContainText('初稿')

  await card.getByRole('button', { name: '编辑' }).click()
  dialog = console.getByRole('dialog', { name: '编辑话术' })
  await dialog
    .getByPlaceholder('话术正文（坐席发送给客户的文字）')
    .fill('您好，退款已受理，请留意短信通知。')
  await dialog.getByRole('button', { name: '保存' }).click()
  await expect(card).toContainText('您好，退款已受理')

  const customer = `话术访客 ${unique()}`
  await signedInDesk(desk, baseURL!, token, '演示管理员', 'admin')
  const visitor = await visitorPage(browser, baseURL!, tenantId, customer)
  await visitor.getByRole('button', { name: '转人工' }).click()
  await desk.locator('.sl-item', { hasText: customer }).click()
  await desk.getByRole('button', { name: '接入会话' }).click()
  const column = desk.getByRole('complementary', { name: '会话详情' })
  await column.getByRole('button', { name: title }).click()
  await expect(desk.getByPlaceholder('回复客户（Enter 发送）')).toHaveValue(
    '您好，退款已受理，请留意短信通知。',
  )
  await expect(card).toContainText('⚡ 0')
  await console.reload()
  await expect(card).toContainText('⚡ 1')

  await card.getByRole('button', { name: '停用' }).click()
  await expect(card.getByRole('button', { name: '启用' })).toBeVisible()
  await expect(card).toHaveClass(/qr-off/)
  await desk.reload()
  await desk.getByRole('tab', { name: '进行中' }).click()
  await desk.locator('.sl-item', { hasText: customer }).click()
  await expect(column.getByRole('button', { name: '退款时效' })).toBeVisible()
  await expect(column.getByRole('button', { name: title })).toHaveCount(0)

  const confirmed = nextDialog(console)
  await card.getByRole('button', { name: '删除' }).click()
  expect(await confirmed).toBe(`确认删除话术「${title}」？`)
  await expect(card).toHaveCount(0)
})

test('a ticket for a conversation moves through its states and shows in the customer profile', async ({
  page: desk,
  browser,
  baseURL,
  request,
}) => {
  test.setTimeout(90_000)
  const token = await tokenOf(request, accounts.demoAdmin)
  const tenantId = await demoTenantId(request)
  const customer = `工单访客 ${unique()}`
  const title = `退款未到账 ${unique()}`

  const visitor = await visitorPage(browser, baseURL!, tenantId, customer)
  await visitor.getByRole('button', { name: '转人工' }).click()
  const sessionId = await visitor.evaluate(() => localStorage.getItem('cvn_session_id'))
  expect(sessionId).toBeTruthy()

  const console = await signedInConsole(browser, baseURL!, token, '/admin/tickets')
  await expect(console.getByRole('heading', { name: '工单管理' })).toBeVisible()
  await console.getByRole('button', { name: '新建工单' }).click()
  const create = console.getByRole('dialog', { name: '新建工单' })
  const submit = create.getByRole('button', { name: '创建' })
  await create.getByPlaceholder('工单标题（必填）').fill('   ')
  await expect(submit).toBeDisabled()
  await create.getByPlaceholder('工单标题（必填）').fill(title)
  await create.getByPlaceholder('问题描述').fill('客户称退款三天未到账')
  await create.getByRole('combobox').selectOption('high')
  await create.getByPlaceholder('关联会话ID（可选）').fill(sessionId!)
  await submit.click()
  await expect(create).toBeHidden()

  const row = console.locator('tbody tr', { hasText: title })
  await expect(row).toContainText(customer)
  await expect(row).toContainText(`会话 ${sessionId!.slice(0, 10)}`)
  await expect(row.locator('.badge')).toHaveText(['高', '待处理'])

  let question = nextDialog(console, '已联系客户')
  await row.getByRole('button', { name: '受理' }).click()
  expect(await question).toBe('流转到「处理中」，备注（可留空）：')
  await expect(row.locator('.badge').nth(1)).toHaveText('处理中')
  await expect(row).toContainText('演示管理员')

  await console.getByRole('combobox', { name: '状态' }).selectOption('processing')
  await expect(console.locator('.fc-value').nth(2)).not.toHaveText('0')
  await expect(row).toBeVisible()

  await row.getByRole('link', { name: title }).click()
  const detail = console.getByRole('dialog', { name: /^工单 #/ })
  await expect(detail.getByRole('combobox', { name: '目标状态' })).toHaveValue('resolved')
  await detail.getByPlaceholder('流转备注（留痕）').fill('财务已重新打款')
  await detail.getByRole('button', { name: '提交流转' }).click()
  await expect(detail).toBeHidden()
  // The status filter still says processing: the resolved ticket leaves the table.
  await expect(row).toHaveCount(0)
  await console.getByRole('combobox', { name: '状态' }).selectOption('')

  question = nextDialog(console)
  await row.getByRole('button', { name: '关闭' }).click()
  await question
  await expect(row.getByRole('button')).toHaveText(['详情', '重开'])

  await row.getByRole('button', { name: '详情' }).click()
  const history = detail.getByRole('listitem')
  await expect(history).toHaveCount(4)
  await expect(history.nth(0)).toContainText('创建')
  await expect(history.nth(1)).toContainText('分配')
  await expect(history.nth(1)).toContainText('— 已联系客户')
  await expect(history.nth(2)).toContainText('解决')
  await expect(history.nth(2)).toContainText('— 财务已重新打款')
  await expect(history.nth(3)).toContainText('关闭')
  await detail.getByRole('button', { name: '关闭' }).first().click()

  await signedInDesk(desk, baseURL!, token, '演示管理员', 'admin')
  await desk.locator('.sl-item', { hasText: customer }).click()
  const column = desk.getByRole('complementary', { name: '会话详情' })
  await expect(column.getByText('关联工单（1）')).toBeVisible()
  await expect(column).toContainText(title)
  await expect(column).toContainText('closed')
})
