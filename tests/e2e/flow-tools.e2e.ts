import path from 'node:path'

import type { Browser, Locator, Page } from '@playwright/test'

import { accounts } from './accounts'
import { answered, ask, unique } from './desk'
import { test, expect } from './fixtures'
import { ownServer } from './ownServer'
import { startServer } from './server'

// The flow editor's tools on flows stored through the interface: a debug run of the saved graph,
// the approval a published flow waits for, and a timed trigger run at once. On a server of its own:
// the published flow here answers every visitor message of 示例科技.

test.describe.configure({ timeout: 90_000 })

const { call, consoleOf, visitorOf } = ownServer(() =>
  startServer(['--seed', path.join(import.meta.dirname, 'seed.json')]),
)

interface Node {
  id: string
  type: string
  config?: Record<string, unknown>
}

/** Stores a flow of `nodes` (laid out in a column) joined by `edges` [source, target, condition]. */
async function savedFlow(
  name: string,
  nodes: Node[],
  edges: [string, string, string][],
  publish = false,
): Promise<void> {
  const { id } = (await call(accounts.admin, 'post', '/flows', {
    name,
    description: '',
    nodes: nodes.map((node, index) => ({
      name: node.type,
      x: 40 + 180 * (index % 3),
      y: 40 + 110 * index,
      config: {},
      ...node,
    })),
    edges: edges.map(([source, target, label], index) => ({
      id: `e${index}`,
      source,
      target,
      label,
    })),
  })) as { id: number }
  if (publish) await call(accounts.admin, 'post', `/flows/${id}/publish`)
}

/** The editor with the flow `name` chosen, published or not. */
async function editorOf(browser: Browser, name: string): Promise<Page> {
  const page = await consoleOf(browser, accounts.admin, '/admin/flows')
  await expect(page.getByRole('heading', { name: '对话流程编辑器' })).toBeVisible()
  const flows = page.getByLabel('选择流程')
  const option = flows.locator('option', { hasText: name })
  await flows.selectOption((await option.getAttribute('value'))!)
  await expect(page.getByLabel('流程名称')).toHaveValue(name)
  return page
}

/** Opens the toolbar's tool and resolves to its dialog. */
async function openTool(page: Page, tool: '调试' | '运行记录' | '定时触发'): Promise<Locator> {
  await page.locator('.fe-toolbar').getByRole('button', { name: tool, exact: true }).click()
  const dialog = page.getByRole('dialog')
  await expect(dialog).toBeVisible()
  return dialog
}

test('a debug run follows the saved graph, substitutes the message and records no run', async ({
  browser,
}) => {
  const name = `价格查询 ${unique()}`
  await savedFlow(
    name,
    [
      { id: 'n1', type: 'start' },
      { id: 'n2', type: 'condition', config: { keywords: ['价格'] } },
      { id: 'n3', type: 'message', config: { text: '{customer} 的价格是 99 元' } },
    ],
    [
      ['n1', 'n2', ''],
      ['n2', 'n3', '价格'],
    ],
  )
  const page = await editorOf(browser, name)
  await expect(page.locator('.fe-status')).toHaveText('草稿')

  // An edit that is not saved: the debug run still takes the stored reply.
  await page.locator('.fc-node', { hasText: '固定回复' }).click()
  await page.getByLabel('回复内容').fill('未保存的回复')

  const dialog = await openTool(page, '调试')
  await expect(dialog).toContainText('流程调试')
  const cases = [
    {
      text: '请问耳机的价格是多少？',
      lines: ['[开始]', '[条件判断] 条件：价格 命中：价格', '[固定回复]'],
      reply: '请问耳机的价格是多少？ 的价格是 99 元',
    },
    // No keyword and no default exit: the run ends at the condition without a reply.
    { text: '你们几点下班？', lines: ['[开始]', '[条件判断]'], reply: null },
  ]
  for (const { text, lines, reply } of cases) {
    await dialog.getByLabel('测试消息').fill(`  ${text}\n`)
    await dialog.getByRole('button', { name: '运行调试' }).click()
    await expect(dialog.locator('.dd-line')).toHaveText(lines)
    const final = dialog.locator('.dd-reply')
    if (reply === null) await expect(final).toHaveCount(0)
    else await expect(final).toHaveText(`最终回复：${reply}`)
  }

  await dialog.getByRole('button', { name: '关闭' }).click()
  await expect(dialog).toHaveCount(0)
  const runs = await openTool(page, '运行记录')
  await expect(runs).toContainText('暂无运行记录')
})

test('a published flow waits for approval, and each decision answers its own visitor live', async ({
  browser,
}) => {
  const name = `退款审批 ${unique()}`
  const notice = '您的申请已提交人工审批，请稍候。'
  const granted = '审批通过，已为您办理'
  const refused = '很抱歉，审批未通过'
  await savedFlow(
    name,
    [
      { id: 'n1', type: 'start' },
      { id: 'n2', type: 'approval', config: { text: notice } },
      { id: 'n3', type: 'message', config: { text: granted } },
      { id: 'n4', type: 'message', config: { text: refused } },
    ],
    [
      ['n1', 'n2', ''],
      ['n2', 'n3', '同意'],
      ['n2', 'n4', '拒绝'],
    ],
    true,
  )

  const decisions = [
    { decision: '同意', message: `我要申请退款，订单 ${unique()}`, question: '确认同意该审批？' },
    {
      decision: '拒绝',
      message: `帮我办理退款，订单 ${unique()}`,
      question: '确认拒绝该审批？流程将沿「拒绝」分支继续（通常转人工）。',
    },
  ] as const
  const visitors: Page[] = []
  for (const { message } of decisions) {
    const visitor = await visitorOf(browser, accounts.admin)
    await ask(visitor, message)
    await expect(visitor.getByText(notice)).toBeVisible()
    visitors.push(visitor)
  }

  const page = await editorOf(browser, name)
  await expect(page.locator('.fe-status')).toHaveText('已发布')
  const dialog = await openTool(page, '运行记录')
  const runOf = (message: string) => dialog.locator('.rd-run', { hasText: message })
  // Latest first.
  await expect(dialog.locator('.rd-text')).toHaveText(decisions.map((d) => d.message).reverse())
  for (const { message } of decisions) {
    await expect(runOf(message).locator('.rd-status')).toHaveText('待审批')
    await expect(runOf(message).locator('.rd-meta')).toHaveText(
      /^\d{2}-\d{2} \d{2}:\d{2} · 会话 \S+$/,
    )
  }

  for (const [index, { decision, message, question }] of decisions.entries()) {
    const reply = decision === '同意' ? granted : refused
    const run = runOf(message)
    expect(await answered(page, run.getByRole('button', { name: decision }), 2)).toEqual([
      question,
      reply,
    ])
    await expect(run.locator('.rd-status')).toHaveText('已完成')
    await expect(run.getByRole('button')).toHaveCount(0)
    // The reply reaches the visitor's open page, and only that visitor's.
    const visitor = visitors[index]!
    await expect(visitor.getByText(reply)).toBeVisible()
    await expect(visitor.getByText(decision === '同意' ? refused : granted)).toHaveCount(0)
  }
})

test('a timed trigger added from a preset runs at once, records its run and is disabled', async ({
  browser,
}) => {
  const name = `早报推送 ${unique()}`
  const task = `每日早报 ${unique()}`
  await savedFlow(
    name,
    [
      { id: 'n1', type: 'start' },
      { id: 'n2', type: 'message', config: { text: '早报：{customer}' } },
    ],
    [['n1', 'n2', '']],
  )
  const page = await editorOf(browser, name)
  const dialog = await openTool(page, '定时触发')
  await expect(dialog).toContainText('暂无定时任务。cron 到点后调度器自动执行并推送。')

  await dialog.getByLabel('任务名称').fill(task)
  const cron = dialog.getByLabel('cron 表达式')
  await cron.fill('*/5 * * * *')
  await dialog.getByLabel('常用时间').selectOption({ label: '每天 9:00' })
  await expect(cron).toHaveValue('0 9 * * *')
  await dialog
    .getByLabel('触发文本（作为客户消息喂给流程，支持 {customer} 等变量）')
    .fill('今日行情')
  await dialog.getByLabel('推送渠道类型').selectOption('web')
  await expect(dialog.getByLabel('推送渠道账号')).toHaveCount(0)
  await dialog.getByRole('button', { name: '新增定时任务' }).click()

  const row = dialog.locator('.sd-item', { hasText: task })
  await expect(row.locator('.sd-target')).toHaveText('0 9 * * * · web')
  await expect(row.locator('.tag')).toHaveText('启用')
  await expect(row.locator('.sd-last')).toHaveCount(0)
  // The form is empty again for the next trigger.
  await expect(dialog.getByLabel('任务名称')).toHaveValue('')

  expect(await answered(page, row.getByRole('button', { name: '立即执行' }))).toEqual([
    '执行完成：成功\n状态：completed  · 推送：跳过（web/无回复）\n回复：早报：今日行情',
  ])
  await expect(row.locator('.sd-last')).toHaveText(/^\s*上次执行 \d{2}-\d{2} \d{2}:\d{2}$/)

  await row.getByRole('button', { name: '停用' }).click()
  await expect(row.locator('.tag')).toHaveText('停用')
  await expect(row.getByRole('button', { name: '启用' })).toBeVisible()

  // Both outlive the dialog; the run is the flow's, with no conversation.
  await dialog.getByRole('button', { name: '关闭' }).click()
  const reopened = await openTool(page, '定时触发')
  await expect(reopened.locator('.sd-item', { hasText: task }).locator('.tag')).toHaveText('停用')
  await reopened.getByRole('button', { name: '关闭' }).click()
  const runs = await openTool(page, '运行记录')
  await expect(runs.locator('.rd-run')).toHaveCount(1)
  await expect(runs.locator('.rd-text')).toHaveText('今日行情')
  await expect(runs.locator('.rd-status')).toHaveText('已完成')
})
