import path from 'node:path'

import { type Browser, type Locator, type Page } from '@playwright/test'

import { accounts, tokenOf, type Account } from './accounts'
import { nextDialog, signedInDesk, unique } from './desk'
import { test, expect } from './fixtures'
import { lastUserText, startModelStandIn, type ModelStandIn } from './modelStandIn'
import { ownServer } from './ownServer'
import { startServer } from './server'

// The rest of the answering decision, on a server of its own: switching AI answering off sends
// every visitor to the queue and a flagged word is shown to the agents, neither of which may reach
// the suites sharing the run's server; and the language model, a stand-in on loopback that the
// server is told about as the platform's default. The demo tenant brings the knowledge; the seed's
// 示例科技 has none, so its visitors' questions go to the model.

test.describe.configure({ timeout: 90_000 })

const platformKey = 'platform-key-e2e'
const tenantKey = 'tenant-key-e2e'

let model: ModelStandIn

const own = ownServer(async () => {
  model = await startModelStandIn([platformKey, tenantKey])
  try {
    return await startServer(
      [
        '--seed',
        path.join(import.meta.dirname, 'seed.json'),
        '--demo',
        '--llm-base-url',
        model.baseUrl,
        '--llm-model',
        'platform-model',
        '--allow-private-outbound',
      ],
      { env: { CORVANA_LLM_API_KEY: platformKey } },
    )
  } catch (error) {
    await model.close()
    throw error
  }
})
const { kept, call, consoleOf, visitorOf } = own

test.afterAll(async () => {
  await model?.close()
})

async function settingsOf(browser: Browser, account: Account): Promise<Page> {
  const settings = await consoleOf(browser, account, '/admin/settings')
  await expect(settings.getByRole('heading', { name: '系统设置' })).toBeVisible()
  return settings
}

async function ask(visitor: Page, text: string): Promise<void> {
  const input = visitor.getByPlaceholder('请输入您的问题')
  await input.fill(text)
  await input.press('Enter')
}

async function saveAll(settings: Page): Promise<void> {
  const saved = nextDialog(settings)
  await settings.getByRole('button', { name: '保存全部' }).click()
  expect(await saved).toBe('已保存')
}

/** Turns a switch, whose drawn track covers its checkbox, by clicking its label as a person would. */
async function flip(toggle: Locator, on: boolean): Promise<void> {
  await toggle.locator('xpath=..').click()
  await (on ? expect(toggle).toBeChecked() : expect(toggle).not.toBeChecked())
}

/** The workbench of `account`, in a browser context of its own against this file's server. */
async function deskOf(browser: Browser, account: Account & { nickname: string }): Promise<Page> {
  const context = await browser.newContext({ baseURL: own.server.baseUrl, locale: 'zh-CN' })
  const desk = kept(await context.newPage())
  await signedInDesk(desk, own.server.baseUrl, await tokenOf(own.api, account), account.nickname)
  return desk
}

/** The requests the model got whose last user message is `text`. */
const requestsFor = (text: string) =>
  model.requests.filter((r) => lastUserText(r.messages) === text)

const warrantyAnswer = /商品自签收之日起享受 1 年质保/

test.describe('the demo tenant, whose knowledge answers warranty questions', () => {
  test('with AI answering off, a question the knowledge answers goes to the human queue', async ({
    browser,
  }) => {
    const settings = await settingsOf(browser, accounts.demoAdmin)
    const ai = settings.getByRole('region', { name: 'AI 设置' })
    const aiSwitch = ai.getByRole('switch', { name: 'AI 自动应答' })
    await expect(aiSwitch).toBeChecked()
    try {
      await flip(aiSwitch, false)
      await saveAll(settings)

      const customer = `质保客户${unique()}`
      const visitor = await visitorOf(browser, accounts.demoAdmin, customer)
      await ask(visitor, '保修多久')
      await expect(visitor.getByText('正在为您接通人工')).toBeVisible()
      await expect(visitor.getByText(warrantyAnswer)).toHaveCount(0)
      const session = await visitor.evaluate(() => localStorage.getItem('cvn_session_id'))
      expect(session).toBeTruthy()

      const desk = await deskOf(browser, accounts.demoAgent1)
      await expect(desk.locator('.sl-item', { hasText: customer })).toBeVisible()

      const rules = await consoleOf(browser, accounts.demoAdmin, '/admin/transfer-rules')
      const entry = rules.locator('.tr-logs tbody tr', { hasText: session! })
      await expect(entry.locator('.type-badge.ai_disabled')).toBeVisible()
      await expect(entry.locator('.tr-detail')).toContainText('AI 自动应答已关闭，转人工')

      await settings.reload()
      await expect(aiSwitch).not.toBeChecked()
    } finally {
      await call(accounts.demoAdmin, 'put', '/admin/settings', [
        { key: 'ai_enabled', value: 'true' },
      ])
    }
  })

  test('a flagged word lets the message through and shows the agent which word it was', async ({
    browser,
  }) => {
    const word = '质保'
    const settings = await settingsOf(browser, accounts.demoAdmin)
    const words = settings.getByRole('region', { name: '敏感词过滤（国标合规要求）' })
    await words.getByPlaceholder('新增敏感词').fill(word)
    await words.getByLabel('动作').selectOption('flag')
    await words.getByRole('button', { name: '添加' }).click()
    const row = words.locator('tbody tr', { hasText: word })
    await expect(row.locator('.tag-active')).toHaveText('告警')

    const customer = `告警客户${unique()}`
    const visitor = await visitorOf(browser, accounts.demoAdmin, customer)
    await ask(visitor, '质保期多长')
    await expect(visitor.getByText(warrantyAnswer)).toBeVisible()
    await expect(visitor.getByText('消息包含敏感内容，未发送')).toHaveCount(0)
    await visitor.getByRole('button', { name: '转人工' }).click()

    const desk = await deskOf(browser, accounts.demoAgent1)
    await desk.locator('.sl-item', { hasText: customer }).click()
    const asked = desk.locator('.mr-row', { hasText: '质保期多长' })
    await expect(asked.locator('.mr-flagged')).toHaveText(`敏感词${word}`)
    await expect(desk.locator('.mr-flagged')).toHaveCount(1)
  })
})

test.describe("示例科技, whose questions no knowledge answers, and the platform's model", () => {
  test("the model's answer reaches the visitor, asked with the visitor's words", async ({
    browser,
  }) => {
    const question = `明天下午能送到浦东吗 ${unique()}`
    const visitor = await visitorOf(browser, accounts.admin)
    await ask(visitor, question)
    await expect(visitor.getByText(`模型答复：${question}`)).toBeVisible()
    const [sent] = requestsFor(question)
    expect(sent).toMatchObject({
      path: '/v1/chat/completions',
      key: platformKey,
      model: 'platform-model',
    })
  })

  test("a channel's default bot gives the model its persona", async ({ browser }) => {
    const name = `物流小助手${unique()}`
    const persona = `你是物流客服${name}，只回答配送相关问题。`
    const bots = await consoleOf(browser, accounts.admin, '/admin/bots')
    await bots.getByRole('button', { name: '新建机器人' }).click()
    const dialog = bots.getByRole('dialog', { name: '新建机器人' })
    await dialog.getByPlaceholder('如：售后小王、售前咨询').fill(name)
    await dialog.getByLabel('机器人简介（AI 人设，可选）').fill(persona)
    await flip(dialog.getByRole('switch', { name: /作为该渠道的默认机器人/ }), true)
    await dialog.getByRole('button', { name: '保存' }).click()
    await expect(dialog).toBeHidden()
    const listed = (await call(accounts.admin, 'get', '/bots')) as { id: number; name: string }[]
    const bot = listed.find((b) => b.name === name)
    expect(bot).toBeDefined()
    try {
      const question = `快递到哪了 ${unique()}`
      const visitor = await visitorOf(browser, accounts.admin)
      await ask(visitor, question)
      await expect(visitor.getByText(`模型答复：${question}`)).toBeVisible()
      const [sent] = requestsFor(question)
      const system = sent?.messages.find((m) => m.role === 'system')?.content ?? ''
      expect(system.startsWith(persona), system).toBe(true)
    } finally {
      await call(accounts.admin, 'delete', `/bots/${bot!.id}`)
    }
  })

  test("a failing model leaves the visitor the tenant's fallback text", async ({ browser }) => {
    const fallback = `暂时答不上来，${unique()} 号客服稍后联系您。`
    const settings = await settingsOf(browser, accounts.admin)
    await settings.getByRole('region', { name: 'AI 设置' }).getByLabel('兜底话术').fill(fallback)
    await saveAll(settings)

    model.answer({ status: 500 })
    try {
      const question = `能开专票吗 ${unique()}`
      const visitor = await visitorOf(browser, accounts.admin)
      await ask(visitor, question)
      await expect(visitor.getByText(fallback)).toBeVisible()
      expect(requestsFor(question).length).toBeGreaterThan(0)
      await expect(visitor.getByText(`模型答复：${question}`)).toHaveCount(0)
    } finally {
      model.answer('模型答复：')
    }
  })

  test("the tenant's own model in the console is asked instead of the platform's", async ({
    browser,
  }) => {
    const settings = await settingsOf(browser, accounts.admin)
    const card = settings.getByRole('region', { name: '大模型接入' })
    await expect(card.getByText('使用平台默认模型', { exact: true })).toBeVisible()
    await card.getByLabel('API Key').fill(tenantKey)
    await card.getByLabel(/接口地址/).fill(model.baseUrl)
    await card.getByLabel(/模型名/).fill('tenant-model')
    const saved = nextDialog(settings)
    await card.getByRole('button', { name: '保存大模型配置' }).click()
    expect(await saved).toBe('大模型已保存，本租户将使用自有模型')
    try {
      const question = `周末有人值班吗 ${unique()}`
      const visitor = await visitorOf(browser, accounts.admin)
      await ask(visitor, question)
      await expect(visitor.getByText(`模型答复：${question}`)).toBeVisible()
      expect(requestsFor(question)).toEqual([
        expect.objectContaining({ key: tenantKey, model: 'tenant-model' }),
      ])
    } finally {
      await call(accounts.admin, 'put', '/admin/llm/config', {
        api_key: '',
        base_url: '',
        model: '',
      })
    }
  })
})
