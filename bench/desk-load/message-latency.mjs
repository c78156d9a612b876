// The road of a visitor's message to the agent who serves the conversation: each served visitor
// sends a message, waits until its agent's channel announces it (`new_message`), pauses, and sends
// the next. The time between the visitor's `message` frame and that event is the latency.
import { accept } from './agents.mjs'
import { onFrame } from './sockets.mjs'
import { inBatches, within } from './timing.mjs'
import { queueForAgent, sendMessage } from './visitors.mjs'

const queueTimeoutMs = 60_000
export const drainMs = 5_000 // after the last message is sent, how long the last events may take

/**
 * Hands visitors[i] to agents[i] (queued with a `transfer` frame, then accepted) and lets those
 * visitors chat for `durationMs`. Resolves with the latencies in ms, the count of messages sent
 * and of those never announced.
 */
export async function measureMessageLatency({
  base,
  agents,
  agentSockets,
  visitors,
  durationMs,
  gapMs,
}) {
  const served = visitors.slice(0, agents.length)
  await within(
    queueTimeoutMs,
    Promise.all(served.map((visitor) => queueForAgent(visitor, queueTimeoutMs))),
    'the conversations to be queued',
  )
  await inBatches(served.length, 20, (i) => accept(base, agents[i], served[i].sessionId))

  const latencies = []
  const pending = new Map() // session id → { content, sentAt } of the message not yet announced
  let sent = 0
  served.forEach((visitor, i) =>
    onFrame(agentSockets[i], (frame) => {
      const waiting = pending.get(frame.session_id)
      if (frame.type !== 'new_message' || waiting?.content !== frame.content) return
      latencies.push(performance.now() - waiting.sentAt)
      pending.delete(frame.session_id)
    }),
  )

  const stopAt = performance.now() + durationMs
  const timers = served.map((visitor, i) =>
    // Uneven gaps, so that the visitors do not all send in the same instant.
    setInterval(
      () => {
        if (pending.has(visitor.sessionId) || performance.now() > stopAt) return
        sent += 1
        const content = `第 ${sent} 条：请问我的订单什么时候发货？`
        pending.set(visitor.sessionId, { content, sentAt: performance.now() })
        sendMessage(visitor, content)
      },
      gapMs + (i % 97),
    ),
  )
  await new Promise((resolve) => setTimeout(resolve, durationMs))
  timers.forEach(clearInterval)
  const drained = performance.now() + drainMs
  while (pending.size > 0 && performance.now() < drained) {
    await new Promise((resolve) => setTimeout(resolve, 100))
  }
  return { latencies, sent, unanswered: pending.size }
}
