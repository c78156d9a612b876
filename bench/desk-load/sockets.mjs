// WebSocket helpers for both channels (Node's WebSocket, behind --experimental-websocket).
import { within } from './timing.mjs'

const openTimeoutMs = 30_000

export function openSocket(url) {
  const socket = new WebSocket(url)
  const opened = new Promise((resolve, reject) => {
    socket.addEventListener('open', () => resolve(socket), { once: true })
    socket.addEventListener('error', () => reject(new Error(`${url} did not open`)), { once: true })
  })
  return within(openTimeoutMs, opened, `${url} to open`)
}

/** Calls `handler` with every JSON frame the socket receives. */
export function onFrame(socket, handler) {
  socket.addEventListener('message', (event) => handler(JSON.parse(event.data)))
}

/** Resolves with the first frame that `matches`, within `timeoutMs`. */
export function nextFrame(socket, matches, timeoutMs, what) {
  let listener
  const found = new Promise((resolve) => {
    listener = (event) => {
      const frame = JSON.parse(event.data)
      if (matches(frame)) resolve(frame)
    }
    socket.addEventListener('message', listener)
  })
  return within(timeoutMs, found, what).finally(() =>
    socket.removeEventListener('message', listener),
  )
}

/** Pings each socket every `intervalMs`, as the pages do; returns the function that stops it. */
export function heartbeat(sockets, intervalMs) {
  const ping = JSON.stringify({ type: 'ping' })
  let stopped = false
  // The first pings are spread over one interval rather than sent all at once.
  const timers = sockets.map((socket, i) =>
    setTimeout(
      function beat() {
        if (stopped) return
        socket.send(ping)
        timers[i] = setTimeout(beat, intervalMs)
      },
      (i * intervalMs) / sockets.length,
    ),
  )
  return () => {
    stopped = true
    timers.forEach(clearTimeout)
  }
}

export function closeAll(sockets) {
  for (const socket of sockets) socket.close()
}
