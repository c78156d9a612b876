// A visitor who asks for a person, as the chat page does: starts a session, opens its channel, sends
// `transfer`, prints "queued SESSION_ID" once the server answers that the session waits, and stays on
// the channel (with the page's heartbeat) until it is killed.
//
//   node --experimental-websocket --no-warnings shell/tests/queue_visitor.mjs BASE_URL NAME
const [base, name] = process.argv.slice(2)

const response = await fetch(`${base}/api/chat/session`, {
  method: 'POST',
  headers: { 'Content-Type': 'application/json' },
  body: JSON.stringify({ client_id: `desk-test-${process.pid}`, customer_name: name }),
})
if (!response.ok) throw new Error(`session start answered ${response.status}: ${await response.text()}`)
const { session_id: sessionId } = await response.json()

const socket = new WebSocket(`${base.replace(/^http/, 'ws')}/api/ws/chat/${sessionId}`)
socket.onopen = () => {
  socket.send(JSON.stringify({ type: 'transfer' }))
  setInterval(() => socket.send(JSON.stringify({ type: 'ping' })), 25_000)
}
socket.onmessage = (event) => {
  const frame = JSON.parse(event.data)
  if (frame.type === 'transfer_result' && frame.status === 'waiting') console.log(`queued ${sessionId}`)
}
socket.onerror = () => {
  console.error('the visitor channel failed')
  process.exit(1)
}
socket.onclose = () => process.exit(1)
