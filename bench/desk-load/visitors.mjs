// Visitors on their chat channels: a session started over HTTP, then its WebSocket.
import { nextFrame, openSocket } from './sockets.mjs'

export async function startVisitor(base, tenantId, name) {
  const response = await fetch(`${base}/api/chat/session`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({
      client_id: `bench-${process.pid}-${name}`,
      company_id: tenantId,
      customer_name: name,
      lang: 'zh',
      source: 'web',
    }),
  })
  if (!response.ok)
    throw new Error(`session start answered ${response.status}: ${await response.text()}`)
  const { session_id: sessionId } = await response.json()
  const socket = await openSocket(`${base.replace(/^http/, 'ws')}/api/ws/chat/${sessionId}`)
  return { sessionId, socket }
}

/** Asks for a human and resolves once the conversation is queued. */
export function queueForAgent(visitor, timeoutMs) {
  const queued = nextFrame(
    visitor.socket,
    (frame) => frame.type === 'transfer_result' && frame.status === 'waiting',
    timeoutMs,
    'the transfer to be queued',
  )
  visitor.socket.send(JSON.stringify({ type: 'transfer' }))
  return queued
}

export function sendMessage(visitor, content) {
  visitor.socket.send(JSON.stringify({ type: 'message', content }))
}
