import type { APIRequestContext, Browser, Page } from '@playwright/test'

import { accounts, tenantIdOf, tokenOf } from './accounts'
import { nextDialog, signedInConsole, unique, visitorPage } from './desk'
import { test, expect } from './fixtures'
import { startHostSite } from './hostSite'

// How a tenant's console settings change what its visitors get: transfer rules hand a
// conversation to a human, a bot answers from its own knowledge, the saved welcome text and widget
// look reach visitors, and a blocked word keeps a message from being sent. The tenant is the seed's
// 示例科技, so that the demo tenant that other suites talk to keeps its texts.

test.describe.configure({ timeout: 90_000 })

let token = ''
let company = 0
test.beforeAll(async ({ request }) => {
  token = await tokenOf(request, accounts.admin)
  company = await tenantIdOf(request, accounts.admin)
})

const consolePage = (browser: Browser, baseURL: string | undefined, path: string) =>
  signedInConsole(browser, baseURL!, token, path)

async function settingsPage(browser: Browser, baseURL: string | undefined): Promise<Page> {
  const settings = await consolePage(browser, baseURL, '/admin/settings')
  await expect(settings.getByRole('heading', { name: '系统设置' })).toBeVisible()
  return settings
}

async function ask(visitor: Page, text: string): Promise<void> {
  const input = visitor.getByPlaceholder('请输入您的问题')
  await input.fill(text)
  await input.press('Enter')
}

async function apiCall(
  request: APIRequestContext,
  method: 'get' | 'post',
  path: string,
  data?: object,
) {
  const response = await request[method](`/api${path}`, {
    headers: { Authorization: `Bearer ${token}` },
    data,
  })
  expect(response.ok(), `${method.toUpperCase()} ${path}: ${await response.text()}`).toBe(true)
  return response.json() as Promise<unknown>
}

/** Saves the settings page as it stands and waits for its "已保存". */
async function saveAll(settings: Page): Promise<void> {
  const saved = nextDialog(settings)
  await settings.getByRole('button', { name: '保存全部' }).click()
  expect(await saved).toBe('已保存')
}

test('a transfer rule hands the visitor to a human, and the log keeps what the visitor said', async ({
  browser,
  baseURL,
  request,
}) => {
  const keyword = '退货纠纷'
  const name = `退货纠纷规则${unique()}`
  const rules = await consolePage(browser, baseURL, '/admin/transfer-rules')
  await expect(rules.getByRole('heading', { name: '自动转人工合规' })).toBeVisible()

  await rules.getByRole('button', { name: '新增规则' }).click()
  const dialog = rules.getByRole('dialog', { name: '新增规则' })
  await dialog.getByPlaceholder('如：投诉话术、情绪激动、安全紧急').fill(name)
  await dialog.getByRole('button', { name: /明确要求转人工/ }).click()
  await dialog.getByPlaceholder('如：投诉,太差,垃圾').fill(keyword)
  await dialog.getByPlaceholder('如 100').fill('1')
  await dialog.getByRole('button', { name: '保存' }).click()
  await expect(dialog).toBeHidden()
  const row = rules.locator('.tr-rules tbody tr', { hasText: name })
  await expect(row).toContainText(keyword)
  await expect(row).toContainText('启用')

  await rules.getByPlaceholder(/输入客户话术/).fill(`我的${keyword}一直没人管`)
  await rules.getByRole('button', { name: '测试', exact: true }).click()
  await expect(rules.locator('.tr-result')).toHaveText(
    new RegExp(`结果：触发转人工（.+，命中 ${keyword}）`),
  )

  const visitor = await visitorPage(browser, baseURL!, company)
  const said = `我的${keyword}一直没人管 ${unique()}`
  await ask(visitor, said)
  await expect(visitor.getByText('已为您转接人工客服，请稍候...')).toBeVisible()
  await expect(visitor.getByText('正在为您接通人工')).toBeVisible()
  const session = await visitor.evaluate(() => localStorage.getItem('cvn_session_id'))
  expect(session).toBeTruthy()

  try {
    await rules.reload()
    const entry = rules.locator('.tr-logs tbody tr', { hasText: session! })
    await expect(entry).toContainText('明确要求')
    await entry.getByRole('button', { name: '查看' }).click()
    await expect(entry.getByRole('button', { name: '收起' })).toBeVisible()
    await expect(rules.locator('.tr-json')).toContainText(said)
  } finally {
    // The queue of 示例科技 is the workbench suite's: this conversation leaves it again.
    await apiCall(request, 'post', '/agent/accept', { session_id: session })
    await apiCall(request, 'post', '/agent/close', { session_id: session, summary: '测试结束' })
    await visitor.context().close()
    await rules.context().close()
  }
})

test('a bot for the keyword 发票 on the web answers from its own knowledge', async ({
  browser,
  baseURL,
  request,
}) => {
  const name = `发票助手${unique()}`
  const answer = `电子发票在「我的订单」里申请，${unique()} 号专员一个工作日内开好。`
  const bots = await consolePage(browser, baseURL, '/admin/bots')
  await expect(bots.getByRole('heading', { name: '机器人路由' })).toBeVisible()

  await bots.getByRole('button', { name: '新建机器人' }).click()
  const dialog = bots.getByRole('dialog', { name: '新建机器人' })
  await dialog.getByPlaceholder('如：售后小王、售前咨询').fill(name)
  await dialog.getByRole('button', { name: /Web/ }).click()
  await dialog.getByLabel('触发关键词').fill('发票')
  await dialog.getByRole('button', { name: '保存' }).click()
  await expect(dialog).toBeHidden()
  const row = bots.locator('.bt-table tbody tr', { hasText: name })
  await expect(row).toContainText('Web')
  await expect(row).toContainText('发票')

  const listed = (await apiCall(request, 'get', '/bots')) as { id: number; name: string }[]
  const bot = listed.find((b) => b.name === name)!
  await apiCall(request, 'post', '/admin/knowledge', {
    question: '发票怎么开',
    answer,
    bot_id: bot.id,
  })
  await bots.reload()
  await expect(row).toContainText('1 条')

  const visitor = await visitorPage(browser, baseURL!, company)
  await ask(visitor, '发票怎么开')
  await expect(visitor.getByText(answer)).toBeVisible()

  const confirmed = nextDialog(bots)
  await row.getByRole('button', { name: '删除' }).click()
  expect(await confirmed).toBe(`确认删除机器人「${name}」？其专属知识会回到全局知识库。`)
  await expect(row).toHaveCount(0)
  await visitor.context().close()
  await bots.context().close()
})

test('a changed welcome text greets the next visitor', async ({ browser, baseURL }) => {
  const welcome = `您好，这里是示例科技客服 ${unique()}，请问有什么可以帮您？`
  const settings = await settingsPage(browser, baseURL)
  const ai = settings.getByRole('region', { name: 'AI 设置' })
  await ai.getByLabel('欢迎语').fill(welcome)
  await saveAll(settings)

  const visitor = await visitorPage(browser, baseURL!, company)
  await expect(visitor.getByText(welcome)).toBeVisible()
  await settings.reload()
  await expect(ai.getByLabel('欢迎语')).toHaveValue(welcome)
  await visitor.context().close()
  await settings.context().close()
})

test("the saved widget colour and side reach a foreign page's widget", async ({
  browser,
  baseURL,
  page,
}) => {
  const settings = await settingsPage(browser, baseURL)
  const widget = settings.getByRole('region', { name: '客服窗口设置' })
  await widget.getByPlaceholder('#4f46e5').fill('#0d9488')
  await widget.getByLabel('悬浮位置').selectOption('left')
  await saveAll(settings)
  await settings.context().close()

  const site = await startHostSite()
  try {
    const config = { chatUrl: `${baseURL}/chat?company_id=${company}` }
    await page.goto(
      site.put(
        '/shop.html',
        `<!doctype html><html><head><meta charset="utf-8"><title>一家网店</title>
<script>window.CVN_CONFIG = ${JSON.stringify(config)}</script></head>
<body><h1>欢迎选购</h1><script src="${baseURL}/widget.js"></script></body></html>`,
      ),
    )
    const launcher = page.locator('#cvn-launcher')
    await expect(launcher).toHaveCSS('background-color', 'rgb(13, 148, 136)')
    await expect(launcher).toHaveCSS('left', '24px')
    await launcher.click()
    await expect(page.locator('#cvn-frame')).toHaveCSS('left', '20px')
  } finally {
    await site.close()
  }
})

test('a message with a blocked word is refused with a notice', async ({ browser, baseURL }) => {
  const word = '违禁词甲'
  const settings = await settingsPage(browser, baseURL)
  const words = settings.getByRole('region', { name: '敏感词过滤（国标合规要求）' })
  await words.getByPlaceholder('新增敏感词').fill(word)
  await expect(words.getByLabel('动作')).toHaveValue('block')
  await words.getByRole('button', { name: '添加' }).click()
  const row = words.locator('tbody tr', { hasText: word })
  await expect(row.locator('.tag-waiting')).toHaveText('拦截')

  const visitor = await visitorPage(browser, baseURL!, company)
  await ask(visitor, `这里有${word}吗`)
  await expect(visitor.getByText('消息包含敏感内容，未发送')).toBeVisible()
  await visitor.context().close()
  await settings.context().close()
})
