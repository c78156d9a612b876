// Many visitors on their chat channels at once, every socket sending heartbeats, asking the bot
// questions at a fixed offered rate (open loop: on schedule, whether or not earlier answers came).
// Prints the time from a visitor's `message` frame to the bot's answer (p50/p99) at 1,000 messages
// per second, then a bounded ramp of rising rates up to the peak held with p99 ≤ 50 ms, and the
// server's resident memory. The load comes from several worker threads, each with its own share of
// the sockets; every step also prints the rate the generator actually kept and how late its sends
// were, so that a step the generator could not keep is told apart from one the server could not.
//
//   node --experimental-websocket bench/visitor-load.mjs BASE_URL SERVER_PID [visitors] [seconds]
import { readFileSync } from 'node:fs'
import { Worker, isMainThread, parentPort, workerData } from 'node:worker_threads'

import { reportFigure } from './figures.mjs'

const questions = ['怎么退货', '多久发货', '运费怎么算', '可以开发票吗', '你们几点上班']
const heartbeatMs = 5000 // faster than the page's 25 s so that every socket pings during the run
const drainMs = 2000 // after a step, how long answers may still come
const tickMs = 2 // how often a generator sends what is due

if (isMainThread) {
  await main()
} else {
  generator()
}

async function main() {
  const [base, serverPid, visitorCount = '2000', seconds = '20'] = process.argv.slice(2)
  const visitors = Number(visitorCount)
  const fixedRate = 1000
  const fixedMs = Number(seconds) * 1000
  const ramp = [500, 1000, 1500, 2000, 3000, 4000, 6000, 8000]
  const rampStepMs = 5000
  const p99Bound = 50
  const workerCount = 4

  const residentMemory = () =>
    /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${serverPid}/status`, 'utf8'))?.[1] + ' kB'

  const openedAt = performance.now()
  const workers = Array.from({ length: workerCount }, (_, index) => {
    const share = Math.floor(visitors / workerCount) + (index < visitors % workerCount ? 1 : 0)
    return new Worker(new URL(import.meta.url), { workerData: { base, index, visitors: share } })
  })
  const replies = workers.map((worker) => {
    const waiting = []
    worker.on('message', (message) => waiting.shift()?.resolve(message))
    worker.on('error', (error) => waiting.shift()?.reject(error))
    return () => new Promise((resolve, reject) => waiting.push({ resolve, reject }))
  })
  const ask = (command) =>
    Promise.all(
      workers.map((worker, index) => {
        const reply = replies[index]()
        worker.postMessage(command)
        return reply
      }),
    )

  await ask({ type: 'open' })
  console.log(
    `${visitors} visitor channels open in ${((performance.now() - openedAt) / 1000).toFixed(1)} s (${workerCount} generator threads)`,
  )
  console.log(`server memory with the channels open: ${residentMemory()}`)

  const step = async (rate, durationMs) => {
    const results = await ask({ type: 'run', rate: rate / workerCount, durationMs })
    const latencies = results.flatMap((r) => r.latencies).sort((a, b) => a - b)
    const lags = results.flatMap((r) => r.lags).sort((a, b) => a - b)
    const sent = results.reduce((sum, r) => sum + r.sent, 0)
    const pct = (list, p) =>
      list.length ? list[Math.min(list.length - 1, Math.floor((p / 100) * list.length))] : NaN
    const kept = sent / (durationMs / 1000)
    return {
      rate,
      sent,
      kept,
      answered: latencies.length,
      p50: pct(latencies, 50),
      p99: pct(latencies, 99),
      lagP99: pct(lags, 99),
      generatorKept: kept >= 0.97 * rate && pct(lags, 99) <= 10,
    }
  }
  const describe = (s) =>
    `offered ${s.rate} msg/s, sent ${s.kept.toFixed(0)} msg/s (generator late by ≤ ${s.lagP99.toFixed(1)} ms at p99), ${s.answered} of ${s.sent} answered: p50 ${s.p50.toFixed(1)} ms, p99 ${s.p99.toFixed(1)} ms${s.generatorKept ? '' : ' — the generator did not keep the rate'}`

  const fixed = await step(fixedRate, fixedMs)
  console.log(`-- ${fixedRate} messages/s for ${fixedMs / 1000} s`)
  console.log(describe(fixed))
  console.log(`message → bot answer at ${fixedRate} msg/s: p99 ${fixed.p99.toFixed(1)} ms`)
  reportFigure('bot-answer', fixed.p99, { rate: fixedRate })

  console.log(
    `-- ramp: ${rampStepMs / 1000} s per rate until p99 > ${p99Bound} ms or answers go missing`,
  )
  let peak = null
  for (const rate of ramp) {
    const s = await step(rate, rampStepMs)
    console.log(describe(s))
    const held = s.p99 <= p99Bound && s.answered >= 0.99 * s.sent
    if (!held || !s.generatorKept) break
    peak = s
  }
  reportFigure('bot-answer-peak', peak?.rate ?? 0)
  console.log(
    peak
      ? `peak rate held with p99 ≤ ${p99Bound} ms: ${peak.rate} msg/s (p99 ${peak.p99.toFixed(1)} ms)${peak.rate === ramp.at(-1) ? ', the top of the ramp' : ''}`
      : `no rate of the ramp held p99 ≤ ${p99Bound} ms`,
  )

  await ask({ type: 'close' })
  console.log(`server memory at the end: ${residentMemory()}`)
  await Promise.all(workers.map((worker) => worker.terminate()))
}

function generator() {
  const { base, index, visitors } = workerData
  const sockets = []
  const timers = []
  // Per socket, when each of its unanswered questions was sent (answers come in order).
  const pending = []
  let record = null // the current step's measurements

  const startSession = async (n) => {
    const response = await fetch(`${base}/api/chat/session`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({
        client_id: `bench-${process.pid}-${index}-${n}`,
        session_id: '',
        lang: 'zh',
        source: 'bench',
      }),
    })
    if (!response.ok)
      throw new Error(`session start answered ${response.status}: ${await response.text()}`)
    return (await response.json()).session_id
  }
  const connect = (sessionId, slot) =>
    new Promise((resolve, reject) => {
      const socket = new WebSocket(`${base.replace(/^http/, 'ws')}/api/ws/chat/${sessionId}`)
      socket.onopen = () => resolve(socket)
      socket.onerror = () => reject(new Error('visitor channel did not open'))
      socket.onmessage = (event) => {
        const frame = JSON.parse(event.data)
        if (frame.type !== 'message' || frame.sender !== 'ai') return
        const sentAt = pending[slot].shift()
        if (sentAt !== undefined && record) record.latencies.push(performance.now() - sentAt)
      }
    })

  const open = async () => {
    for (let start = 0; start < visitors; start += 50) {
      const batch = Array.from({ length: Math.min(50, visitors - start) }, (_, i) => start + i)
      const opened = await Promise.all(
        batch.map(async (n) => {
          pending[n] = []
          return connect(await startSession(n), n)
        }),
      )
      sockets.push(...opened)
    }
    for (const socket of sockets) {
      timers.push(setInterval(() => socket.send(JSON.stringify({ type: 'ping' })), heartbeatMs))
    }
  }

  // Sends `rate` messages per second on schedule, round robin over the sockets, for `durationMs`,
  // then waits for the last answers.
  const run = (rate, durationMs) =>
    new Promise((resolve) => {
      record = { latencies: [], lags: [], sent: 0 }
      const current = record
      const startedAt = performance.now()
      const interval = 1000 / rate
      let next = 0
      const tick = setInterval(() => {
        const now = performance.now()
        const elapsed = Math.min(now - startedAt, durationMs)
        while (next * interval < elapsed) {
          const slot = next % sockets.length
          const scheduled = startedAt + next * interval
          current.lags.push(now - scheduled)
          pending[slot].push(performance.now())
          sockets[slot].send(
            JSON.stringify({ type: 'message', content: questions[next % questions.length] }),
          )
          current.sent += 1
          next += 1
        }
        if (now - startedAt >= durationMs) {
          clearInterval(tick)
          const doneAt = performance.now()
          const drain = setInterval(() => {
            const outstanding = pending.reduce((sum, list) => sum + list.length, 0)
            if (outstanding === 0 || performance.now() - doneAt > drainMs) {
              clearInterval(drain)
              pending.forEach((list) => (list.length = 0))
              record = null
              resolve(current)
            }
          }, 20)
        }
      }, tickMs)
    })

  parentPort.on('message', async (command) => {
    if (command.type === 'open') {
      await open()
      parentPort.postMessage({})
    } else if (command.type === 'run') {
      parentPort.postMessage(await run(command.rate, command.durationMs))
    } else if (command.type === 'close') {
      timers.forEach(clearInterval)
      sockets.forEach((socket) => socket.close())
      parentPort.postMessage({})
    }
  })
}
