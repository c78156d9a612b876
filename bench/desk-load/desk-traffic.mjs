// An hour of an agent's desk, compressed: visitors queue, the agent takes them, they talk and the
// agent closes them, one conversation after another. Every step is one event on the agent's live
// channel (new_session, session_taken, new_message, message_update), and the workbench refreshes
// its session list on each, and the open conversation's history on those of that conversation.
// The page refreshes every 5 s on its own, 720 times an hour; the default run sends about 780
// events. Each step waits for its event to come back on a channel of the same agent, so the pace
// is the server's plus `gapMs`, not a burst the page would never see.
import { accept, connectAgent, signIn, tenantOf } from './agents.mjs'
import { closeAll, nextFrame } from './sockets.mjs'
import { queueForAgent, sendMessage, startVisitor } from './visitors.mjs'

const stepTimeoutMs = 15_000

async function post(base, agent, path, body) {
  const response = await fetch(`${base}${path}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${agent.token}` },
    body: JSON.stringify(body),
  })
  if (!response.ok) throw new Error(`${path} answered ${response.status}: ${await response.text()}`)
  return response.json()
}

/**
 * Runs `conversations` conversations of `exchanges` visitor questions and agent answers each, as
 * the signed-in `account` of the page. Resolves with the number of events and the time taken.
 */
export async function simulateTraffic({
  base,
  account,
  conversations = 60,
  exchanges = 5,
  gapMs = 100,
}) {
  const agent = await signIn(base, account)
  const tenantId = await tenantOf(base, agent)
  const channel = await connectAgent(base, agent)
  const started = performance.now()
  let events = 0
  const pause = () => new Promise((resolve) => setTimeout(resolve, gapMs))
  // Does `action` and resolves once the agent's channel has carried `type` for the session.
  const step = async (type, sessionId, action) => {
    const arrived = nextFrame(
      channel,
      (frame) => frame.type === type && frame.session_id === sessionId,
      stepTimeoutMs,
      `${type} of ${sessionId}`,
    )
    await Promise.all([arrived, action()])
    ++events
    await pause()
  }
  try {
    for (let n = 0; n < conversations; ++n) {
      const visitor = await startVisitor(base, tenantId, `访客${n + 1}`)
      try {
        const { sessionId } = visitor
        await step('new_session', sessionId, () => queueForAgent(visitor, stepTimeoutMs))
        await step('session_taken', sessionId, () => accept(base, agent, sessionId))
        for (let i = 1; i <= exchanges; ++i) {
          await step('new_message', sessionId, async () =>
            sendMessage(visitor, `第 ${i} 个问题：订单 ${100000 + n * 10 + i} 什么时候发货？`),
          )
          await step('message_update', sessionId, () =>
            post(base, agent, '/api/agent/message', {
              session_id: sessionId,
              content: `您好，订单 ${100000 + n * 10 + i} 已出库，预计明天送达。`,
            }),
          )
        }
        await step('message_update', sessionId, () =>
          post(base, agent, '/api/agent/close', { session_id: sessionId, summary: '已答复物流' }),
        )
      } finally {
        closeAll([visitor.socket])
      }
    }
  } finally {
    closeAll([channel])
  }
  return { conversations, events, seconds: (performance.now() - started) / 1000 }
}

/**
 * Runs inside the page, serialised into it: keeps the newest conversation in service open, as an
 * agent answering it would, so its history is reloaded on its events too. Counts the page's
 * fetches of its session list and of a conversation's history and posts the counts to
 * `reportUrl` every 2 s.
 */
export function followConversations(reportUrl) {
  const counts = { lists: 0, histories: 0 }
  new PerformanceObserver((entries) => {
    for (const entry of entries.getEntries()) {
      const path = new URL(entry.name).pathname
      if (path === '/api/agent/sessions') ++counts.lists
      else if (/^\/api\/agent\/sessions\/[^/]+\/history$/.test(path)) ++counts.histories
    }
  }).observe({ type: 'resource' })
  setInterval(() => {
    const tab = [...document.querySelectorAll('.sl-tab')].find((each) =>
      each.textContent.includes('进行中'),
    )
    if (tab && !tab.classList.contains('sl-tab-on')) tab.click()
    if (!document.querySelector('.sl-item.selected')) document.querySelector('.sl-item')?.click()
  }, 250)
  setInterval(() => {
    const body = JSON.stringify({ counts })
    fetch(reportUrl, { method: 'POST', mode: 'no-cors', body }).catch(() => {})
  }, 2000)
}
