// The workbench in Chromium with a long list and a long history, times from the page's own
// performance timeline: navigation start → every waiting session's `.sl-item` in the DOM, and a
// click on the long conversation → every message row in the DOM. Each is also given to the first
// frame after it (layout and paint of what was added), and beside the moment the backend's answer
// arrived, so that rendering can be told apart from fetching. Then the visitor writes once more:
// the time from that frame to its row in the open conversation.
import { chromium } from '@playwright/test'

import launchOptions from '../../tests/e2e/chromium.json' with { type: 'json' }
import { closeAll, openSocket } from './sockets.mjs'
import { within } from './timing.mjs'
import { sendMessage } from './visitors.mjs'

const pageTimeoutMs = 60_000

// Runs in the page before its scripts: signs the agent in as the login page would, and marks the
// moment the whole waiting list is in the DOM and the frame after it.
function prepare({ token, nickname, listSize }) {
  localStorage.setItem('cvn_token', token)
  localStorage.setItem('cvn_role', 'agent')
  localStorage.setItem('cvn_nickname', nickname)
  new MutationObserver((_changes, observer) => {
    if (document.querySelectorAll('.sl-item').length < listSize) return
    observer.disconnect()
    performance.mark('bench:list-in-dom')
    requestAnimationFrame(() => setTimeout(() => performance.mark('bench:list-painted')))
  }).observe(document, { childList: true, subtree: true })
}

// Runs in the page: opens the conversation of `customerName` from the "进行中" tab and answers
// how long its `rows` message rows took to reach the DOM and the next frame.
async function openConversation({ customerName, rows, timeoutMs }) {
  const deadline = performance.now() + timeoutMs
  const until = (what, test) =>
    new Promise((resolve, reject) => {
      const check = () => {
        const value = test()
        if (value) resolve(value)
        else if (performance.now() > deadline) reject(new Error(`timed out waiting for ${what}`))
        else setTimeout(check, 20)
      }
      check()
    })
  const tab = [...document.querySelectorAll('.sl-tab')].find(
    (b) => b.textContent.trim() === '进行中',
  )
  tab.click()
  const item = await until('the conversation in the list', () =>
    [...document.querySelectorAll('.sl-item')].find(
      (element) => element.querySelector('.sl-name')?.textContent === customerName,
    ),
  )
  const shown = new Promise((resolve, reject) => {
    const timer = setTimeout(
      () => reject(new Error('timed out waiting for the message rows')),
      deadline - performance.now(),
    )
    new MutationObserver((_changes, observer) => {
      if (document.querySelectorAll('.cv-list .mr-row').length < rows) return
      observer.disconnect()
      clearTimeout(timer)
      resolve()
    }).observe(document.body, { childList: true, subtree: true })
  })
  const start = performance.mark('bench:history-open').startTime
  item.click()
  await shown
  const inDom = performance.mark('bench:history-in-dom').startTime
  await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve)))
  const painted = performance.now()
  const answer = performance
    .getEntriesByType('resource')
    .find((entry) => entry.name.includes('/history') && entry.startTime >= start)
  return {
    answered: answer ? answer.responseEnd - start : NaN,
    inDom: inDom - start,
    painted: painted - start,
  }
}

// Runs in the page: from now on, waits for the conversation's next row, and notes whether the
// rows already shown stayed or were built again.
function watchNextRow({ rows }) {
  const first = document.querySelector('.cv-list .mr-row')
  window.benchNextRow = new Promise((resolve) =>
    new MutationObserver((_changes, observer) => {
      if (document.querySelectorAll('.cv-list .mr-row').length <= rows) return
      observer.disconnect()
      resolve({ at: performance.timeOrigin + performance.now(), rebuilt: !first.isConnected })
    }).observe(document.body, { childList: true, subtree: true }),
  )
}

// A visitor's message while the agent has the conversation open: epoch ms from the visitor's
// frame to its row in the page.
async function newMessageTime(page, visitor, rows) {
  await page.evaluate(watchNextRow, { rows })
  const sentAt = Date.now()
  sendMessage(visitor, '请问还在吗？')
  const row = await within(
    pageTimeoutMs,
    page.evaluate(() => window.benchNextRow),
    'the new message in the page',
  )
  return { shown: row.at - sentAt, rebuilt: row.rebuilt }
}

async function listTimes(page) {
  await page.waitForFunction(
    () => performance.getEntriesByName('bench:list-painted').length > 0,
    null,
    {
      timeout: pageTimeoutMs,
    },
  )
  return page.evaluate(() => {
    const answer = performance
      .getEntriesByType('resource')
      .find((entry) => entry.name.includes('/api/agent/sessions'))
    return {
      answered: answer ? answer.responseEnd : NaN,
      inDom: performance.getEntriesByName('bench:list-in-dom')[0].startTime,
      painted: performance.getEntriesByName('bench:list-painted')[0].startTime,
    }
  })
}

/**
 * One sign-in, one list, one opened conversation and one new message in it per round, each round
 * in a fresh context.
 */
export async function measureWorkbenchRender({
  base,
  agent,
  listSize,
  conversation,
  rows,
  rounds,
}) {
  const browser = await chromium.launch(launchOptions)
  const visitor = { socket: await openSocket(conversation.socketUrl) }
  try {
    const results = []
    let rowsNow = rows
    for (let round = 0; round < rounds; round++) {
      const context = await browser.newContext({
        locale: 'zh-CN',
        viewport: { width: 1440, height: 900 },
      })
      try {
        const page = await context.newPage()
        await page.addInitScript(prepare, {
          token: agent.token,
          nickname: agent.nickname,
          listSize,
        })
        await page.goto(`${base}/agent`)
        const list = await listTimes(page)
        const history = await within(
          pageTimeoutMs + 5_000,
          page.evaluate(openConversation, {
            customerName: conversation.customerName,
            rows: rowsNow,
            timeoutMs: pageTimeoutMs,
          }),
          'the conversation to open',
        )
        const newMessage = await newMessageTime(page, visitor, rowsNow)
        rowsNow += 1
        results.push({ list, history, newMessage })
      } finally {
        await context.close()
      }
    }
    return results
  } finally {
    closeAll([visitor.socket])
    await browser.close()
  }
}
