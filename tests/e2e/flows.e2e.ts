import path from 'node:path'

import type { Locator, Page } from '@playwright/test'

import { accounts } from './accounts'
import { nextDialog, unique } from './desk'
import { test, expect } from './fixtures'
import { ownServer } from './ownServer'
import { startServer } from './server'

// A conversation flow drawn in the console's editor answers the tenant's visitors once published.
// On a server of its own: a published flow of the seed's 示例科技 would answer the visitors of the
// other suites.

test.describe.configure({ timeout: 90_000 })

const { consoleOf, visitorOf } = ownServer(() =>
  startServer(['--seed', path.join(import.meta.dirname, 'seed.json'), '--demo']),
)

/** Presses on the node and lets go with its top-left corner at `to` inside the canvas. */
async function dragNode(page: Page, node: Locator, to: { x: number; y: number }): Promise<void> {
  const canvas = page.getByTestId('flow-canvas')
  await canvas.scrollIntoViewIfNeeded()
  const area = (await canvas.boundingBox())!
  const box = (await node.boundingBox())!
  const grip = { x: 20, y: 20 }
  await page.mouse.move(box.x + grip.x, box.y + grip.y)
  await page.mouse.down()
  // The canvas has a 1 px border; positions count from inside it.
  await page.mouse.move(area.x + 1 + to.x + grip.x, area.y + 1 + to.y + grip.y, { steps: 8 })
  await page.mouse.up()
  // The mouse moves in whole pixels.
  const moved = (await node.boundingBox())!
  expect(Math.abs(moved.x - area.x - 1 - to.x)).toBeLessThan(2)
  expect(Math.abs(moved.y - area.y - 1 - to.y)).toBeLessThan(2)
}

/** Adds a node of the palette's kind and drags it out of the area where new nodes appear. */
async function placeNode(page: Page, kind: string, to: { x: number; y: number }): Promise<Locator> {
  const before = await page.locator('.fc-node').count()
  await page
    .locator('.np')
    .getByRole('button', { name: new RegExp(`^${kind}`) })
    .click()
  await expect(page.locator('.fc-node')).toHaveCount(before + 1)
  // Held by its id: "the last node" would be the next one placed.
  const id = await page.locator('.fc-node').last().getAttribute('data-node')
  const node = page.locator(`.fc-node[data-node="${id}"]`)
  await dragNode(page, node, to)
  return node
}

test('a flow drawn in the editor and published answers a visitor whose message hits its keyword', async ({
  browser,
}) => {
  const name = `退货流程 ${unique()}`
  const reply = `退货请在订单页点击「申请售后」，编号 ${unique()}。`
  const page = await consoleOf(browser, accounts.admin, '/admin/flows')
  await page.setViewportSize({ width: 1366, height: 900 })
  await expect(page.getByRole('heading', { name: '对话流程编辑器' })).toBeVisible()
  await expect(page.getByText('从左侧节点面板点击类型添加到画布，可拖拽调整位置')).toBeVisible()

  // New nodes land within x 120–320, y 60–300; each is moved below that before the next comes.
  const start = await placeNode(page, '开始', { x: 10, y: 330 })
  const condition = await placeNode(page, '条件判断', { x: 180, y: 330 })
  await page.getByLabel('关键词（逗号分隔，命中走对应条件连线）').fill('退货')
  const message = await placeNode(page, '固定回复', { x: 180, y: 460 })
  await page.getByLabel('回复内容').fill(reply)
  await expect(start).toContainText('开始')
  await expect(condition).toContainText('条件判断')
  await expect(message).toContainText('固定回复')

  // A new connection leaves the first node for the second: start → condition as it comes; the
  // second one is turned into condition → message.
  const rows = page.locator('.cl-row')
  await page.getByRole('button', { name: '添加连线' }).click()
  await page.getByRole('button', { name: '添加连线' }).click()
  await expect(rows).toHaveCount(2)
  await expect(rows.first().getByLabel('目标节点').locator('option:checked')).toHaveText('条件判断')
  const second = rows.nth(1)
  await second.getByLabel('起点节点').selectOption({ label: '条件判断' })
  await second.getByLabel('目标节点').selectOption({ label: '固定回复' })
  await second.getByPlaceholder('条件').fill('退货')
  await expect(page.locator('.fc-label', { hasText: '退货' })).toBeVisible()
  await expect(page.locator('svg [data-edge]')).toHaveCount(2)

  await page.getByPlaceholder('流程名称，如：订单查询').fill(name)
  const saved = nextDialog(page)
  await page.getByRole('button', { name: '保存草稿' }).click()
  expect(await saved).toBe('草稿已保存')
  await expect(page.getByLabel('选择流程').locator('option:checked')).toHaveText(name)
  await expect(page.locator('.fe-status')).toHaveText('草稿')

  await page.reload()
  await expect(rows).toHaveCount(2)
  await expect(page.locator('svg [data-edge]')).toHaveCount(2)

  const published = nextDialog(page)
  await page.getByRole('button', { name: '发布', exact: true }).click()
  expect(await published).toBe('流程已发布，聊天对话立即生效')
  await expect(page.locator('.fe-status')).toHaveText('已发布')
  await expect(page.getByLabel('选择流程').locator('option:checked')).toHaveText(`${name} ✓已发布`)

  const visitor = await visitorOf(browser, accounts.admin)
  const input = visitor.getByPlaceholder('请输入您的问题')
  await input.fill('你好，我买的鞋子尺码不对，想退货')
  await input.press('Enter')
  await expect(visitor.getByText(reply)).toBeVisible()
})
