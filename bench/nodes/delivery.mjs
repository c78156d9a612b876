// Visitors' messages on their way to the serving agent: each message has a text of its own, sent as
// the visitor's `message` frame; its delivery is the `new_message` event with that text on an
// agent's channel. A message not delivered within `drainMs` after its phase stops sending is lost;
// one delivered again counts as a duplicate. An `error` frame on a visitor's channel (the server
// refusing a message) counts for the phase under way.
import { onFrame } from '../desk-load/sockets.mjs'
import { percentile } from '../desk-load/timing.mjs'
import { sendMessage } from '../desk-load/visitors.mjs'

export const drainMs = 2_000
const tickMs = 5

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))

/** Follows the agents' and visitors' channels; `phase(name)` starts counting a new part of the run. */
export function deliveryTracker(agentSockets, visitors) {
  const inFlight = new Map() // text → { phase, sentAt, onDelivered }
  const deliveredIn = new Map() // text → phase, of the messages delivered
  let sequence = 0
  let current = null

  for (const { socket } of visitors) {
    onFrame(socket, (frame) => {
      if (frame.type === 'error' && current) current.refused += 1
    })
  }

  for (const socket of agentSockets) {
    onFrame(socket, (frame) => {
      if (frame.type !== 'new_message') return
      const message = inFlight.get(frame.content)
      if (!message) {
        const phase = deliveredIn.get(frame.content)
        if (phase) phase.duplicates += 1
        return
      }
      const now = performance.now()
      inFlight.delete(frame.content)
      deliveredIn.set(frame.content, message.phase)
      message.phase.latencies.push(now - message.sentAt)
      message.phase.lastDeliveryAt = now
      message.onDelivered?.()
    })
  }

  return {
    phase(name) {
      current = {
        name,
        sent: 0,
        latencies: [],
        duplicates: 0,
        refused: 0,
        firstSendAt: NaN,
        lastDeliveryAt: NaN,
      }
      return current
    },
    send(phase, visitor, onDelivered) {
      sequence += 1
      const text = `${phase.name} #${sequence}`
      const sentAt = performance.now()
      if (phase.sent === 0) phase.firstSendAt = sentAt
      phase.sent += 1
      inFlight.set(text, { phase, sentAt, onDelivered })
      sendMessage(visitor, text)
    },
    /** Waits up to drainMs for the phase's last messages, then sums it up. */
    async finish(phase) {
      const until = performance.now() + drainMs
      while (phase.latencies.length < phase.sent && performance.now() < until) await sleep(20)
      const delivered = phase.latencies.length
      const spanSeconds = (phase.lastDeliveryAt - phase.firstSendAt) / 1000
      return {
        sent: phase.sent,
        delivered,
        perSecond: delivered > 0 ? delivered / spanSeconds : 0,
        p50: percentile(phase.latencies, 50),
        p99: percentile(phase.latencies, 99),
        lost: phase.sent - delivered,
        refused: phase.refused,
        duplicates: phase.duplicates,
      }
    },
  }
}

/** The visitors in turn send `rate` messages per second in all, for `durationMs`. */
export async function atSteadyRate(tracker, visitors, rate, durationMs) {
  const phase = tracker.phase('steady')
  const startedAt = performance.now()
  let sent = 0
  await new Promise((resolve) => {
    const timer = setInterval(() => {
      const elapsed = Math.min(performance.now() - startedAt, durationMs)
      for (const due = Math.floor((elapsed * rate) / 1000); sent < due; sent += 1) {
        tracker.send(phase, visitors[sent % visitors.length])
      }
      if (elapsed < durationMs) return
      clearInterval(timer)
      resolve()
    }, tickMs)
  })
  return tracker.finish(phase)
}

/**
 * Every visitor keeps `window` messages on their way, sending the next as soon as one is
 * delivered, for `durationMs`: the rate the set-up sustains.
 */
export async function asFastAsDelivered(tracker, visitors, window, durationMs) {
  const phase = tracker.phase('flood')
  const stopAt = performance.now() + durationMs
  const sendNext = (visitor) => {
    if (performance.now() < stopAt) tracker.send(phase, visitor, () => sendNext(visitor))
  }
  for (const visitor of visitors) for (let i = 0; i < window; i += 1) sendNext(visitor)
  await sleep(durationMs)
  return tracker.finish(phase)
}
