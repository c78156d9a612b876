import path from 'node:path'

import { accounts } from './accounts'
import { nextDialog } from './desk'
import { test, expect } from './fixtures'
import { ownServer } from './ownServer'
import { startServer } from './server'

// An administrator builds an intent model from an industry template and tries it on a sentence the
// template does not hold. On a server of its own: the imported intents and the trained model would
// change what other suites' visitors of the same tenant are routed by.

test.describe.configure({ timeout: 120_000 })

const { consoleOf } = ownServer(() =>
  startServer(['--seed', path.join(import.meta.dirname, 'seed.json')]),
)

test('an imported industry template is trained and recognises a sentence it never saw', async ({
  browser,
}) => {
  const page = await consoleOf(browser, accounts.admin, '/admin/intents')
  await expect(page.getByRole('heading', { name: '意图识别' })).toBeVisible()
  await expect(page.locator('.it-category', { hasText: '问候' })).toBeVisible()

  const card = page.locator('.tc-card', { hasText: '教育培训' })
  await expect(card).toContainText('未导入')
  const question = nextDialog(page)
  await card.getByRole('button', { name: '一键导入' }).click()
  expect(await question).toMatch(
    /^导入「教育培训」行业模板？将新增 \d+ 个意图分类及 \d+ 条示例样本。$/,
  )
  await expect(card).toContainText('训练后即可生效')
  await expect(card.locator('.tc-chip', { hasText: '申请退费' })).toBeVisible()
  const refund = page.locator('.it-category', { hasText: '申请退费' })
  await expect(refund).toBeVisible()
  await refund.click()
  await expect(page.locator('.it-samples tbody tr')).not.toHaveCount(0)
  await expect(page.locator('.it-samples')).toContainText('我要退费')

  await page.getByRole('button', { name: '训练模型' }).click()
  await expect(page.locator('.task-pill')).toHaveText('训练完成', { timeout: 90_000 })
  await expect(page.getByRole('heading', { name: '训练 / 评估报告' })).toBeVisible()
  const rows = page.locator('.rp-table tbody tr')
  await expect(rows.filter({ hasText: '申请退费' })).toHaveCount(1)
  await expect(rows.filter({ hasText: '试听预约' })).toHaveCount(1)
  await expect(page.locator('.backend-badge')).toHaveText('当前后端：TF-IDF+LR')

  await page.getByPlaceholder('例如：我要退款，什么时候能到账？').fill('我不想学了，想申请退费')
  await page.getByRole('button', { name: '识别', exact: true }).click()
  await expect(page.locator('.it-label')).toHaveText('申请退费')
  await expect(page.locator('.it-confidence')).toHaveText(/^置信度 \d+%$/)
})
