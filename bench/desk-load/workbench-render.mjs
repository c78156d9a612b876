// The workbench in Chromium with a long list and a long history, times from the page's own
// performance timeline: navigation start → the waiting list shown, and a click on the long
// conversation → its newest messages shown. The list draws only the rows in view, so "shown" means
// the rows that fill the view are in the DOM (or the whole list, when a page builds every row),
// not every row of the list; and for the history, the area scrolled to its end with rows from its
// top edge to the newest message, the way the agent sees a conversation open. Each moment is also
// given to the first frame after it (layout and paint of what was added), and beside the moment
// the backend's answer arrived, so that rendering can be told apart from fetching. Then the
// visitor writes once more: the time from that frame to its row in the open conversation.
import { chromium } from '@playwright/test'

import launchOptions from '../../tests/e2e/chromium.json' with { type: 'json' }
import { closeAll, openSocket } from './sockets.mjs'
import { within } from './timing.mjs'
import { sendMessage } from './visitors.mjs'

const pageTimeoutMs = 60_000

// Runs in the page before its scripts: signs the agent in as the login page would, and marks the
// moment the waiting list shows its rows and the frame after it: every row is in the DOM, or the
// tab counts the whole list and the rows in the DOM reach the bottom of the list's view.
function prepare({ token, nickname, listSize }) {
  localStorage.setItem('cvn_token', token)
  localStorage.setItem('cvn_role', 'agent')
  localStorage.setItem('cvn_nickname', nickname)
  const shown = () => {
    const list = document.querySelector('.sl-list')
    const items = list ? list.querySelectorAll('.sl-item') : []
    if (items.length === 0) return false
    if (items.length >= listSize) return true
    const tab = [...document.querySelectorAll('.sl-tab')].find((b) =>
      b.textContent.trim().startsWith('排队中'),
    )
    if (tab?.textContent.trim() !== `排队中 (${listSize})`) return false
    const view = list.getBoundingClientRect()
    return items[items.length - 1].getBoundingClientRect().bottom >= view.bottom
  }
  new MutationObserver((_changes, observer) => {
    if (!shown()) return
    observer.disconnect()
    performance.mark('bench:list-in-dom')
    requestAnimationFrame(() => setTimeout(() => performance.mark('bench:list-painted')))
  }).observe(document, { childList: true, subtree: true })
}

// Runs in the page: opens the conversation of `customerName` from the "进行中" tab and answers
// how long its newest rows took to show (in the DOM, in view at the end of the scrolled area, the
// view filled from its top edge) and the next frame. Checked on every change of the DOM, every
// scroll and every frame, as scrolling to the end changes no DOM in a page that builds every row.
async function openConversation({ customerName, timeoutMs }) {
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
  const newestShown = () => {
    const area = document.querySelector('.cv-area')
    const rows = area ? area.querySelectorAll('.cv-list .mr-row') : []
    if (rows.length === 0) return false
    if (area.scrollHeight - area.scrollTop - area.clientHeight > 1) return false
    // No room is held below the last row in the DOM for rows not drawn.
    if (getComputedStyle(area.querySelector('.cv-list')).paddingBottom !== '0px') return false
    const view = area.getBoundingClientRect()
    const first = rows[0].getBoundingClientRect()
    const last = rows[rows.length - 1].getBoundingClientRect()
    return first.top <= view.top && last.bottom <= view.bottom && last.bottom > view.top
  }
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
    let done = false
    const check = () => {
      if (done || !newestShown()) return
      done = true
      observer.disconnect()
      document.removeEventListener('scroll', check, true)
      clearTimeout(timer)
      resolve()
    }
    const observer = new MutationObserver(check)
    observer.observe(document.body, { childList: true, subtree: true })
    document.addEventListener('scroll', check, true)
    const everyFrame = () => {
      check()
      if (!done) requestAnimationFrame(everyFrame)
    }
    requestAnimationFrame(everyFrame)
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

// Runs in the page: from now on, waits for the conversation's next row (a new last row with
// `text`), and notes whether the rows already shown stayed or were built again (the last one
// stays in view, so it is still the same element unless the rows were built anew).
function watchNextRow({ text }) {
  const rows = () => document.querySelectorAll('.cv-list .mr-row')
  const before = [...rows()].at(-1)
  window.benchNextRow = new Promise((resolve) =>
    new MutationObserver((_changes, observer) => {
      const last = [...rows()].at(-1)
      if (!last || last === before || !last.textContent.includes(text)) return
      observer.disconnect()
      resolve({ at: performance.timeOrigin + performance.now(), rebuilt: !before.isConnected })
    }).observe(document.body, { childList: true, subtree: true }),
  )
}

// A visitor's message while the agent has the conversation open: epoch ms from the visitor's
// frame to its row in the page.
async function newMessageTime(page, visitor) {
  const text = '请问还在吗？'
  await page.evaluate(watchNextRow, { text })
  const sentAt = Date.now()
  sendMessage(visitor, text)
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
export async function measureWorkbenchRender({ base, agent, listSize, conversation, rounds }) {
  const browser = await chromium.launch(launchOptions)
  const visitor = { socket: await openSocket(conversation.socketUrl) }
  try {
    const results = []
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
            timeoutMs: pageTimeoutMs,
          }),
          'the conversation to open',
        )
        const newMessage = await newMessageTime(page, visitor)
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
