import path from 'node:path'

import { type Browser, type Locator, type Page } from '@playwright/test'

import { accounts, type Account } from './accounts'
import { answered, ask, nextDialog, unique } from './desk'
import { test, expect } from './fixtures'
import { ownServer } from './ownServer'
import { startServer } from './server'

// The knowledge base as an administrator builds it and a visitor meets it: a GBK spreadsheet
// imported and answered from, a missed question turned into knowledge, templates imported and
// shared between tenants, and an improvement suggestion applied. On a server of its own: the
// knowledge these tests add would answer the questions other suites' visitors of the same tenants
// ask. The seed's 示例科技 starts with no knowledge; the demo tenant is the second tenant.

test.describe.configure({ timeout: 90_000 })

const { call, consoleOf, visitorOf } = ownServer(() =>
  startServer(['--seed', path.join(import.meta.dirname, 'seed.json'), '--demo']),
)

async function knowledgeOf(browser: Browser, account: Account): Promise<Page> {
  const page = await consoleOf(browser, account, '/admin/knowledge')
  await expect(page.getByRole('heading', { name: '知识库管理' })).toBeVisible()
  return page
}

const knowledgeRow = (page: Page, question: string): Locator =>
  page.locator('.kb-items tbody tr', { hasText: question })

test('a GBK spreadsheet is imported, answers a visitor who asks in other words, and counts the hit', async ({
  browser,
}) => {
  const page = await knowledgeOf(browser, accounts.admin)
  const imported = nextDialog(page)
  await page
    .locator('input[type="file"][accept=".csv"]')
    .setInputFiles(path.join(import.meta.dirname, 'fixtures/knowledge-gbk.csv'))
  expect(await imported).toBe('导入成功 3 条')
  const row = knowledgeRow(page, '旧机回收补贴怎么领取')
  await expect(row).toContainText('以旧换新')
  await expect(row).toContainText('0 次')

  const visitor = await visitorOf(browser, accounts.admin)
  await ask(visitor, '请问旧机回收的补贴要怎么领取呢')
  // The quoted answer kept its line break.
  await expect(
    visitor.getByText(/下单时勾选「旧机回收」，旧机质检通过后，\s*补贴在 3 个工作日内原路返还。/),
  ).toBeVisible()

  await page.reload()
  await expect(row).toContainText('1 次')
})

test('a question nothing answered becomes knowledge that answers the next visitor', async ({
  browser,
}) => {
  const question = `自提点的营业时间是几点到几点 ${unique()}`
  const answer = `自提点每天 9:00 至 21:00 营业，编号 ${unique()}。`
  const first = await visitorOf(browser, accounts.admin)
  await ask(first, question)
  await expect(first.getByText(question)).toBeVisible()

  const page = await knowledgeOf(browser, accounts.admin)
  const missed = page.locator('.kb-missed tbody tr', { hasText: question })
  await expect(missed).toContainText('待处理')
  await expect(missed).toContainText('（无参考，转为知识后为待补充答案）')
  // Without a reference there is nothing to confirm.
  await missed.getByRole('button', { name: '转为知识' }).click()
  await expect(missed).toContainText('已沉淀')
  await expect(missed.getByRole('button', { name: '转为知识' })).toHaveCount(0)

  // The new item waits for its answer: the administrator writes it and switches the item on.
  const row = knowledgeRow(page, question)
  await row.getByRole('button', { name: '编辑' }).click()
  const editor = page.getByRole('dialog', { name: '编辑知识' })
  await editor.getByPlaceholder('输入标准答案').fill(answer)
  await editor.getByRole('button', { name: '保存' }).click()
  await expect(editor).toBeHidden()
  await expect(row).toContainText(answer)
  const enable = row.getByRole('button', { name: '启用', exact: true })
  if (await enable.isVisible()) await enable.click()
  await expect(row.locator('.tag')).toHaveText('启用')

  const second = await visitorOf(browser, accounts.admin)
  await ask(second, question)
  await expect(second.getByText(answer)).toBeVisible()
})

test('a built-in template imported twice adds nothing the second time', async ({ browser }) => {
  // The demo tenant: 示例科技's visitors in the other tests must not be answered by a template.
  const page = await knowledgeOf(browser, accounts.demoAdmin)
  const importOnce = async () => {
    await page.getByRole('button', { name: '行业模板' }).click()
    const market = page.getByRole('dialog', { name: '模板市场' })
    const entry = market.getByRole('tabpanel', { name: '内置' }).locator('li').first()
    const name = await entry.locator('strong').innerText()
    const [question, report] = await answered(page, entry.getByRole('button', { name: '导入' }), 2)
    expect(question).toMatch(/^确认导入「.+」模板（\d+ 条知识）？已存在的条目会自动跳过。$/)
    expect(question).toContain(`「${name}」`)
    await expect(market).toBeHidden()
    return report!
  }

  const first = await importOnce()
  const counts = /^导入完成：新增 (\d+) 条，跳过 (\d+) 条$/.exec(first)
  expect(counts, first).not.toBeNull()
  const total = Number(counts![1]) + Number(counts![2])
  expect(Number(counts![1])).toBeGreaterThan(0)
  expect(await importOnce()).toBe(`导入完成：新增 0 条，跳过 ${total} 条`)
})

test("a template published by one tenant is in the other tenant's market under its company", async ({
  browser,
}) => {
  const name = `示例科技售后包 ${unique()}`
  await call(accounts.admin, 'post', '/admin/knowledge', {
    question: `延保服务怎么购买 ${unique()}`,
    answer: '在订单详情页选择「延保服务」即可购买。',
    category: '售后',
    attachment: '',
    bot_id: null,
  })
  const own = await consoleOf(browser, accounts.admin, '/admin/template-market')
  await own.getByRole('tab', { name: /^我的模板/ }).click()
  await own.getByPlaceholder('模板名称（将当前知识库保存为模板）').fill(name)
  await own.getByPlaceholder('行业（可选）').fill('电商零售')
  expect(await answered(own, own.getByRole('button', { name: '保存我的模板' }))).toEqual([
    '已保存为模板，可在「我的模板」中发布上架（共享市场全平台可见）',
  ])
  const card = own.locator('.tm-card', { hasText: name })
  await expect(card).toContainText('未上架')
  expect(await answered(own, card.getByRole('button', { name: '上架共享' }))).toEqual([
    '已上架，全平台模板市场可见',
  ])
  await expect(card).toContainText('已上架')
  await own.getByRole('tab', { name: /^共享市场/ }).click()
  await expect(own.locator('.tm-card', { hasText: name })).toContainText('我的')

  const other = await consoleOf(browser, accounts.demoAdmin, '/admin/template-market')
  await other.getByRole('tab', { name: /^共享市场/ }).click()
  const shared = other.locator('.tm-card', { hasText: name })
  await expect(shared).toContainText('共享')
  await expect(shared).toContainText('示例科技')
  await expect(shared).not.toHaveClass(/tm-card-mine/)
})

test('an applied suggestion puts its question into the knowledge base', async ({ browser }) => {
  const question = `能不能把发票寄到公司前台 ${unique()}`
  const visitor = await visitorOf(browser, accounts.admin)
  await ask(visitor, question)
  await expect(visitor.getByText(question)).toBeVisible()

  const page = await consoleOf(browser, accounts.admin, '/admin/suggestions')
  await expect(page.getByRole('heading', { name: '知识库优化建议' })).toBeVisible()
  const [generated] = await answered(page, page.getByRole('button', { name: '立即分析' }))
  expect(generated).toMatch(/^本次分析生成 [1-9]\d* 条新建议$/)
  const row = page.locator('.sg-table tbody tr', { hasText: question })
  await expect(row).toContainText('（无，应用后为待补充答案）')
  // Without a candidate answer nothing is asked: the only dialog is the outcome.
  const [outcome] = await answered(page, row.getByRole('button', { name: '应用（写入知识库）' }))
  expect(outcome).toMatch(/^(已写入知识库|已应用)/)
  await expect(row).toHaveCount(0)
  await page.getByRole('tab', { name: '已应用' }).click()
  await expect(page.locator('.sg-table tbody tr', { hasText: question })).toContainText('已应用')

  const knowledge = await knowledgeOf(browser, accounts.admin)
  await expect(knowledgeRow(knowledge, question)).toBeVisible()
})
