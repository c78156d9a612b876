// Many visitors on their chat channels at once: every socket sends heartbeats, a tenth of them ask
// the bot questions. Prints messages per second, the time from a visitor's `message` frame to the
// bot's answer (p50/p99), and the server's resident memory. Bounded: it stops after --seconds.
//
//   node --experimental-websocket bench/visitor-load.mjs BASE_URL SERVER_PID [visitors] [seconds]
import { readFileSync } from 'node:fs'

const [base, serverPid, visitorCount = '2000', seconds = '20'] = process.argv.slice(2)
const visitors = Number(visitorCount)
const durationMs = Number(seconds) * 1000
const chattingEvery = 10 // one visitor in ten chats
const heartbeatMs = 5000 // faster than the page's 25 s so that every socket pings during the run
const questionGapMs = 1000
const questions = ['怎么退货', '多久发货', '运费怎么算', '可以开发票吗', '你们几点上班']

function residentMemory() {
  const status = readFileSync(`/proc/${serverPid}/status`, 'utf8')
  return /VmRSS:\s+(\d+) kB/.exec(status)?.[1] + ' kB'
}

async function startSession(index) {
  const response = await fetch(`${base}/api/chat/session`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({
      client_id: `bench-${process.pid}-${index}`,
      session_id: '',
      lang: 'zh',
      source: 'bench',
    }),
  })
  if (!response.ok)
    throw new Error(`session start answered ${response.status}: ${await response.text()}`)
  return (await response.json()).session_id
}

function connect(sessionId) {
  return new Promise((resolve, reject) => {
    const socket = new WebSocket(`${base.replace(/^http/, 'ws')}/api/ws/chat/${sessionId}`)
    socket.onopen = () => resolve(socket)
    socket.onerror = () => reject(new Error('visitor channel did not open'))
  })
}

async function inBatches(count, batch, task) {
  const results = []
  for (let start = 0; start < count; start += batch) {
    const end = Math.min(count, start + batch)
    results.push(
      ...(await Promise.all(Array.from({ length: end - start }, (_, i) => task(start + i)))),
    )
  }
  return results
}

const openedAt = performance.now()
const sockets = await inBatches(visitors, 100, async (i) => connect(await startSession(i)))
console.log(
  `${sockets.length} visitor channels open in ${((performance.now() - openedAt) / 1000).toFixed(1)} s`,
)
console.log(`server memory with the channels open: ${residentMemory()}`)

const latencies = []
let sent = 0
let received = 0
const timers = []
const stopAt = performance.now() + durationMs
sockets.forEach((socket, index) => {
  timers.push(setInterval(() => socket.send(JSON.stringify({ type: 'ping' })), heartbeatMs))
  if (index % chattingEvery !== 0) return
  let pendingSince = null
  socket.onmessage = (event) => {
    const frame = JSON.parse(event.data)
    received += 1
    if (frame.type === 'message' && frame.sender === 'ai' && pendingSince !== null) {
      latencies.push(performance.now() - pendingSince)
      pendingSince = null
    }
  }
  timers.push(
    setInterval(
      () => {
        if (pendingSince !== null || performance.now() > stopAt) return
        pendingSince = performance.now()
        sent += 1
        socket.send(
          JSON.stringify({ type: 'message', content: questions[sent % questions.length] }),
        )
      },
      questionGapMs + (index % 97),
    ),
  )
})

await new Promise((resolve) => setTimeout(resolve, durationMs + 2000))
timers.forEach(clearInterval)
const memory = residentMemory()
sockets.forEach((socket) => socket.close())

latencies.sort((a, b) => a - b)
const percentile = (p) =>
  latencies.length
    ? latencies[Math.min(latencies.length - 1, Math.floor((p / 100) * latencies.length))].toFixed(1)
    : 'n/a'
console.log(
  `visitor messages answered: ${latencies.length} of ${sent} sent in ${seconds} s (${(latencies.length / (durationMs / 1000)).toFixed(0)} answers/s, ${received} frames received)`,
)
console.log(`message → bot answer: p50 ${percentile(50)} ms, p99 ${percentile(99)} ms`)
console.log(`server memory at the end: ${memory}`)
