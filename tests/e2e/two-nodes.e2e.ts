import {
  request as apiRequest,
  type APIRequestContext,
  type Browser,
  type Page,
} from '@playwright/test'

import { accounts, demoTenantId, tokenOf } from './accounts'
import { signedInDesk, unique, visitorPage } from './desk'
import { expect, test } from './fixtures'
import { startTwoNodes, type TwoNodes } from './twoNodes'

// Two server nodes over one PostgreSQL database, behind a proxy that sends new connections to
// node A while it takes them and to node B otherwise. Visitors come through the proxy (so to A);
// agents' desks are on B, or one on each node.

const agentOnB = accounts.demoAgent1
const agentOnA = accounts.demoAgent2
type DemoAgent = typeof agentOnB

// A database, two servers and up to three browser contexts per test: more than the default time.
test.describe.configure({ timeout: 60_000 })

let nodes: TwoNodes
let apiA: APIRequestContext
let apiB: APIRequestContext
let tenantId = 0

test.beforeAll(async () => {
  nodes = await startTwoNodes(['--demo'])
  apiA = await apiRequest.newContext({ baseURL: nodes.a.baseUrl })
  apiB = await apiRequest.newContext({ baseURL: nodes.b.baseUrl })
  tenantId = await demoTenantId(apiA)
})

test.afterAll(async () => {
  await apiA?.dispose()
  await apiB?.dispose()
  await nodes?.stop()
})

/** A visitor of the demo tenant, through the proxy, who has asked for a human. */
async function queuedVisitor(browser: Browser, customer: string): Promise<Page> {
  const visitor = await visitorPage(browser, nodes.proxyUrl, tenantId, customer)
  await visitor.getByRole('button', { name: '转人工' }).click()
  await expect(visitor.getByText('已为您转接人工客服，请稍候...')).toBeVisible()
  return visitor
}

/** The workbench of `agent`, signed in on node B, in a browser context of its own. */
async function deskOnB(browser: Browser, agent: DemoAgent): Promise<Page> {
  const context = await browser.newContext({ baseURL: nodes.b.baseUrl, locale: 'zh-CN' })
  const desk = await context.newPage()
  await signedInDesk(desk, nodes.b.baseUrl, await tokenOf(apiB, agent), agent.nickname)
  await expect(desk.getByText('选择左侧会话开始接待')).toBeVisible()
  return desk
}

/** The desk opens the queued conversation of `customer` and takes it. */
async function accept(desk: Page, visitor: Page, customer: string, agent: DemoAgent) {
  await desk.locator('.sl-item', { hasText: customer }).click()
  await desk.getByRole('button', { name: '接入会话' }).click()
  await expect(
    visitor.getByRole('log').getByText(`已接入人工客服「${agent.nickname}」`),
  ).toBeVisible()
}

async function visitorSays(visitor: Page, words: string) {
  const input = visitor.getByPlaceholder('请输入您的问题')
  await input.fill(words)
  await input.press('Enter')
}

/** The agent sends `words` and the server has taken them when this resolves. */
async function agentSays(desk: Page, words: string) {
  const reply = desk.getByPlaceholder('回复客户（Enter 发送）')
  await reply.fill(words)
  const sent = desk.waitForResponse((r) => r.url().endsWith('/api/agent/message'))
  await reply.press('Enter')
  expect((await sent).status()).toBe(200)
}

/** Which of `words` the conversation log of `page` shows, in the order it shows them. */
async function wordsInLog(page: Page, words: readonly string[]): Promise<string[]> {
  const rows = await page.getByRole('log').locator('li').allInnerTexts()
  return rows.flatMap((row) => words.filter((w) => row.includes(w)))
}

test('a visitor on node A and an agent on node B hold a whole conversation', async ({
  browser,
}) => {
  const customer = `跨节点访客 ${unique()}`
  const desk = await deskOnB(browser, agentOnB)
  const visitor = await queuedVisitor(browser, customer)

  const queued = desk.locator('.sl-item', { hasText: customer })
  await expect(queued).toContainText('排队中')
  await accept(desk, visitor, customer, agentOnB)

  await visitorSays(visitor, '我的订单还没到')
  await expect(desk.getByRole('log').getByText('我的订单还没到')).toBeVisible()
  await agentSays(desk, '马上为您查询物流')
  await expect(visitor.getByRole('log').getByText('马上为您查询物流')).toBeVisible()
  await expect(desk.getByText('客户已读')).toBeVisible()

  await desk.getByRole('button', { name: '结束会话' }).click()
  await desk.getByText('售后问题').click()
  await desk.getByPlaceholder('一句话总结本次会话').fill('物流延迟，已查询')
  await desk.getByRole('button', { name: '提交并结束' }).click()
  await expect(visitor.getByText('人工客服已结束本次会话，感谢您的咨询。')).toBeVisible()
  await visitor.getByRole('radio', { name: '5 / 5' }).click()
  await visitor.getByRole('button', { name: '提交评价' }).click()
  await expect(visitor.getByText('本次服务体验如何？')).toBeHidden()

  // The desk keeps the ended conversation with its whole record; the rating is on node B's list.
  await desk.getByRole('tab', { name: /已结束/ }).click()
  await desk.locator('.sl-item', { hasText: customer }).click()
  await expect(desk.locator('.ch-tag')).toHaveText('已结束')
  expect(await wordsInLog(desk, ['我的订单还没到', '马上为您查询物流'])).toEqual([
    '我的订单还没到',
    '马上为您查询物流',
  ])
  const token = await tokenOf(apiB, agentOnB)
  await expect
    .poll(async () => {
      const answer = await apiB.get('/api/agent/sessions', {
        headers: { Authorization: `Bearer ${token}` },
      })
      const list = (await answer.json()) as { customer_name: string; rating_star: number | null }[]
      return list.find((s) => s.customer_name === customer)?.rating_star
    })
    .toBe(5)
  await Promise.all([visitor.context().close(), desk.context().close()])
})

test('two agents on different nodes accepting one conversation at once: exactly one wins', async ({
  browser,
}) => {
  const tokens = [await tokenOf(apiA, agentOnA), await tokenOf(apiB, agentOnB)] as const
  const contenders = [
    { agent: agentOnA, api: apiA, headers: { Authorization: `Bearer ${tokens[0]}` } },
    { agent: agentOnB, api: apiB, headers: { Authorization: `Bearer ${tokens[1]}` } },
  ]
  // A few rounds: one race may by chance not overlap inside the database.
  const customers = [1, 2, 3].map((round) => `抢接访客${round} ${unique()}`)
  const visitors = await Promise.all(customers.map((name) => queuedVisitor(browser, name)))

  for (const [round, customer] of customers.entries()) {
    const listed = await apiB.get('/api/agent/sessions', { headers: contenders[1]!.headers })
    const sessionId = (
      (await listed.json()) as { session_id: string; customer_name: string }[]
    ).find((s) => s.customer_name === customer)!.session_id

    const answers = await Promise.all(
      contenders.map(({ api, headers }) =>
        api.post('/api/agent/accept', { headers, data: { session_id: sessionId } }),
      ),
    )
    const statuses = answers.map((a) => a.status())
    expect(statuses.toSorted()).toEqual([200, 409])
    const winner = contenders[statuses.indexOf(200)]!
    const loser = contenders[statuses.indexOf(409)]!
    expect(await answers[statuses.indexOf(409)]!.json()).toMatchObject({
      detail: '会话已被其他坐席接入',
    })

    // The conversation is the winner's: only the winner may write in it, on either node.
    const message = { session_id: sessionId, content: '您好', media_type: '' }
    const byWinner = await loser.api.post('/api/agent/message', {
      headers: winner.headers,
      data: message,
    })
    expect(byWinner.status()).toBe(200)
    const byLoser = await winner.api.post('/api/agent/message', {
      headers: loser.headers,
      data: message,
    })
    expect(byLoser.status()).toBe(409)
    await expect(
      visitors[round]!.getByRole('log').getByText(`已接入人工客服「${winner.agent.nickname}」`),
    ).toBeVisible()
  }
  await Promise.all(visitors.map((visitor) => visitor.context().close()))
})

test('node A killed mid-conversation: the visitor reconnects to node B and nothing is lost or repeated', async ({
  browser,
}) => {
  const customer = `断线访客 ${unique()}`
  const desk = await deskOnB(browser, agentOnB)
  const visitor = await queuedVisitor(browser, customer)
  await accept(desk, visitor, customer, agentOnB)

  await visitorSays(visitor, '访客：节点故障前')
  await expect(desk.getByRole('log').getByText('访客：节点故障前')).toBeVisible()
  await agentSays(desk, '坐席：节点故障前')
  await expect(visitor.getByRole('log').getByText('坐席：节点故障前')).toBeVisible()

  await nodes.a.crash()
  await visitor.getByText('连接中断，正在自动重连…').waitFor()
  // The visitor's own network is held off meanwhile, so that the page cannot find node B before
  // the agent has spoken and the visitor has typed: both certainly fall into the outage.
  await visitor.context().setOffline(true)
  await agentSays(desk, '坐席：访客断线时')
  await visitorSays(visitor, '访客：重连途中')
  await expect(visitor.getByText('网络不稳定，消息已暂存，恢复后自动发送')).toBeVisible()
  await visitor.context().setOffline(false)
  await expect(visitor.getByRole('button', { name: '立即重试' })).toBeHidden()

  const words = ['访客：节点故障前', '坐席：节点故障前', '坐席：访客断线时', '访客：重连途中']
  // The desk shows the server's order; the visitor's page shows its own message where it sent it
  // and the agent's one from the outage once it is back.
  await expect.poll(() => wordsInLog(desk, words)).toEqual(words)
  await expect
    .poll(() => wordsInLog(visitor, words))
    .toEqual([words[0], words[1], words[3], words[2]])
  await Promise.all([visitor.context().close(), desk.context().close()])
})
