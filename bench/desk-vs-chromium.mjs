// corvana-desk beside Chromium's app mode on the same web build: time from process start to the
// sign-in page's first paint (fresh profile) and to the workbench's first session list (signed in,
// as an agent starts the program in the morning), and the memory of the whole process tree (PSS)
// with the workbench open and idle, and once more after an hour of an agent's traffic compressed into
// a minute or two (bench/desk-load/desk-traffic.mjs), read on one start after the last round (for
// corvana-desk also after three times that traffic).
// Each other figure is the median of several starts.
//
// The desktop side is the test build (the shipped program plus a page-script hook that reports to
// this script); Chromium is reached over its DevTools socket only to read the same figures.
//
//   node --experimental-websocket bench/desk-vs-chromium.mjs BASE_URL CORVANA_DESK_TESTING
import { spawn } from 'node:child_process'
import { mkdtempSync, readdirSync, readFileSync, rmSync } from 'node:fs'
import { createServer } from 'node:http'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { setTimeout as sleep } from 'node:timers/promises'

import chromiumOptions from '../tests/e2e/chromium.json' with { type: 'json' }
import { followConversations, simulateTraffic } from './desk-load/desk-traffic.mjs'
import { reportFigure } from './figures.mjs'

const [base, deskTesting] = process.argv.slice(2)
const rounds = Number(process.env.DESK_BENCH_ROUNDS ?? 3)
const idleMs = 10_000 // the workbench sits open this long before its memory is read
const settleMs = 2_000 // after signing in, so the stored token reaches the profile on disk
const timeoutMs = 30_000
// One demo agent per program, so the traffic of the one does not fill the other's session list
// (it keeps the agent's latest closed conversations).
const demoAgent = (username) => ({ username, password: process.env.CORVANA_DEMO_PASSWORD })
const trafficConversations = Number(process.env.DESK_BENCH_CONVERSATIONS ?? 60)
// corvana-desk's memory is read once more after this many times the traffic, to show it level off.
const longTrafficRounds = 3

// Runs inside the page, serialised into it. On the sign-in page it answers the first paint and,
// given credentials, signs in as a person would; on the workbench it answers when the first session
// list has arrived. Times are epoch milliseconds from the page's own performance timeline.
async function probe({ username, password, timeout }) {
  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms))
  const until = async (what, test) => {
    for (const end = Date.now() + timeout; Date.now() < end; await pause(20)) {
      const value = test()
      if (value) return value
    }
    throw new Error('timed out waiting for ' + what)
  }
  const paint = await until('the first paint', () =>
    performance.getEntriesByType('paint').find((entry) => entry.name === 'first-contentful-paint'),
  )
  const result = { firstPaint: performance.timeOrigin + paint.startTime }
  const form = () => document.querySelector('input[name="password"]')
  result.page = await until('the sign-in page or the workbench', () =>
    document.querySelector('.wb') ? 'workbench' : form() ? 'sign-in' : null,
  )
  if (result.page === 'sign-in' && username) {
    const type = (input, value) => {
      input.value = value
      input.dispatchEvent(new Event('input', { bubbles: true }))
    }
    type(document.querySelector('input[name="username"]'), username)
    type(form(), password)
    form().dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }))
    await until('the workbench after signing in', () => document.querySelector('.wb'))
  }
  if (result.page === 'workbench') {
    const sessions = await until('the first session list', () =>
      performance
        .getEntriesByType('resource')
        .find((entry) => entry.name.includes('/api/agent/sessions') && entry.responseEnd > 0),
    )
    result.interactive = performance.timeOrigin + sessions.responseEnd
  }
  return result
}

const probeScript = (options) => `(${probe})(${JSON.stringify({ ...options, timeout: timeoutMs })})`

// The process tree's proportional set size in bytes: the program and every process it started,
// with each kind of process's share (by process name; Chromium's renderers add up under one) and its
// anonymous part: heaps, the JavaScript heap, painted pixels, and the libraries' data that the loader
// wrote (relocations), the rest being file pages (library code, fonts). Library pages shared with
// processes outside the tree (another Chromium running meanwhile) count only in part, so the figure
// is lower on a busy machine; the anonymous part is the process's own.
function treeMemory(root) {
  const children = new Map()
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8')
      const parent = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1])
      children.set(parent, [...(children.get(parent) ?? []), Number(name)])
    } catch {
      // the process ended while the list was read
    }
  }
  const memory = { pss: 0, processes: new Map() }
  const field = (rollup, name) =>
    Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(rollup)?.[1] ?? 0) * 1024
  for (const pending = [root]; pending.length > 0;) {
    const pid = pending.pop()
    pending.push(...(children.get(pid) ?? []))
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8')
      const name = readFileSync(`/proc/${pid}/comm`, 'utf8').trim()
      const pss = field(rollup, 'Pss')
      const process = memory.processes.get(name) ?? { count: 0, pss: 0, anon: 0 }
      process.count += 1
      process.pss += pss
      process.anon += field(rollup, 'Pss_Anon')
      memory.processes.set(name, process)
      memory.pss += pss
    } catch {
      // as above
    }
  }
  return memory
}

// The traffic with the workbench open, then the same wait as the idle figure before the memory is
// read, so the page has answered every event. With more than one round, the traffic goes on that
// many times as long and the memory is read again at its end (`longPss`).
async function afterTraffic(root, account, rounds) {
  let first = null
  let memory = null
  for (let round = 0; round < rounds; ++round) {
    const traffic = await simulateTraffic({
      base,
      account,
      conversations: trafficConversations,
    })
    await sleep(idleMs)
    memory = treeMemory(root)
    // The page's last counts of its own fetches, posted by followConversations.
    traffic.page = reports.splice(0).findLast((report) => report.counts)?.counts
    first ??= { traffic, pss: memory.pss, memory }
  }
  return rounds > 1 ? { ...first, longPss: memory.pss } : first
}

async function ended(child) {
  if (child.exitCode !== null || child.signalCode !== null) return
  const exit = new Promise((resolve) => child.once('exit', resolve))
  if ((await Promise.race([exit, sleep(15_000, 'late')])) === 'late') {
    child.kill('SIGKILL')
    await exit
  }
}

// The page-script hook of corvana-desk-testing reports here.
const reports = []
let reportArrived = () => {}
const listener = createServer((request, response) => {
  let body = ''
  request.on('data', (chunk) => (body += chunk))
  request.on('end', () => {
    reports.push(JSON.parse(body))
    reportArrived()
    response.end()
  })
})
await new Promise((resolve) => listener.listen(0, '127.0.0.1', resolve))
const reportUrl = `http://127.0.0.1:${listener.address().port}/report`

async function nextReport() {
  const arrived = new Promise((resolve) => (reportArrived = resolve))
  if (reports.length === 0 && (await Promise.race([arrived, sleep(timeoutMs, 'late')])) === 'late')
    throw new Error('corvana-desk: no report from the page')
  const report = reports.shift()
  if (report.error) throw new Error('corvana-desk page: ' + report.error)
  return report
}

const desk = {
  name: 'corvana-desk',
  agent: demoAgent('demo-agent1'),
  // One start: returns the page's figures and, when idle is set, the memory after that long; with
  // traffic, the memory after the traffic instead.
  async start(profile, { signIn = false, idle = 0, traffic = false } = {}) {
    const script =
      `${probeScript(signIn ? this.agent : {})}.catch((error) => ({ error: String(error) }))` +
      `.then((result) => fetch(${JSON.stringify(reportUrl)}, { method: 'POST', mode: 'no-cors', body: JSON.stringify(result) }))` +
      (signIn
        ? `.then(() => setTimeout(() => __SHELL_BRIDGE__.invoke('quit', {}), ${settleMs}))`
        : '') +
      (traffic ? `.then(() => (${followConversations})(${JSON.stringify(reportUrl)}))` : '')
    const started = Date.now()
    const child = spawn(deskTesting, [], {
      stdio: 'ignore',
      env: {
        ...process.env,
        XDG_DATA_HOME: join(profile, 'data'),
        XDG_CACHE_HOME: join(profile, 'cache'),
        XDG_CONFIG_HOME: join(profile, 'config'),
        CORVANA_BACKEND: base,
        CORVANA_DESK_TEST_SCRIPT: script,
      },
    })
    try {
      const figures = await nextReport()
      if (idle) {
        await sleep(idle)
        figures.memory = treeMemory(child.pid)
        figures.pss = figures.memory.pss
      }
      if (traffic) Object.assign(figures, await afterTraffic(child.pid, this.agent, traffic))
      return { started, ...figures }
    } finally {
      if (!signIn) child.kill('SIGTERM')
      await ended(child)
    }
  },
}

async function devtools(profile) {
  let address
  for (const end = Date.now() + timeoutMs; !address; await sleep(20)) {
    if (Date.now() > end) throw new Error('chromium: no DevTools socket')
    try {
      const [port, path] = readFileSync(join(profile, 'DevToolsActivePort'), 'utf8').split('\n')
      if (path) address = `ws://127.0.0.1:${port}${path}`
    } catch {
      // not written yet
    }
  }
  const socket = new WebSocket(address)
  await new Promise((resolve, reject) => {
    socket.onopen = resolve
    socket.onerror = () => reject(new Error('chromium: cannot reach ' + address))
  })
  const pending = new Map()
  let lastId = 0
  socket.onmessage = (event) => {
    const message = JSON.parse(event.data)
    const call = pending.get(message.id)
    if (!call) return
    pending.delete(message.id)
    if (message.error) call.reject(new Error(`${call.method}: ${message.error.message}`))
    else call.resolve(message.result)
  }
  const send = (method, params = {}, sessionId = undefined) =>
    new Promise((resolve, reject) => {
      const id = ++lastId
      pending.set(id, { method, resolve, reject })
      socket.send(JSON.stringify({ id, method, params, sessionId }))
    })
  return { send, close: () => socket.close() }
}

const chromium = {
  name: 'chromium --app',
  agent: demoAgent('demo-agent2'),
  async start(profile, { signIn = false, idle = 0, traffic = false } = {}) {
    rmSync(join(profile, 'DevToolsActivePort'), { force: true }) // the last start's
    const started = Date.now()
    const child = spawn(
      chromiumOptions.executablePath,
      [
        ...chromiumOptions.args,
        `--user-data-dir=${profile}`,
        `--app=${base}/agent`,
        '--window-size=1366,860',
        '--remote-debugging-port=0',
      ],
      { stdio: 'ignore' },
    )
    let browser
    try {
      browser = await devtools(profile)
      let page
      for (const end = Date.now() + timeoutMs; !page; await sleep(20)) {
        if (Date.now() > end) throw new Error('chromium: the app window did not open the page')
        const { targetInfos } = await browser.send('Target.getTargets')
        page = targetInfos.find((target) => target.type === 'page' && target.url.startsWith(base))
      }
      const { sessionId } = await browser.send('Target.attachToTarget', {
        targetId: page.targetId,
        flatten: true,
      })
      const evaluate = (expression) =>
        browser.send(
          'Runtime.evaluate',
          { expression, awaitPromise: true, returnByValue: true },
          sessionId,
        )
      // The window's first document is a blank one that the page replaces.
      for (const end = Date.now() + timeoutMs; ; await sleep(20)) {
        if (Date.now() > end) throw new Error('chromium: the page did not load')
        const check = `location.href.startsWith(${JSON.stringify(base)}) && document.readyState !== 'loading'`
        const loaded = await evaluate(check).catch(() => null)
        if (loaded?.result.value === true) break
      }
      const evaluation = await evaluate(probeScript(signIn ? this.agent : {}))
      if (evaluation.exceptionDetails)
        throw new Error('chromium page: ' + evaluation.exceptionDetails.exception?.description)
      if (traffic) await evaluate(`(${followConversations})(${JSON.stringify(reportUrl)})`)
      await browser.send('Target.detachFromTarget', { sessionId })
      const figures = evaluation.result.value
      if (signIn) await sleep(settleMs)
      if (idle) {
        await sleep(idle)
        figures.memory = treeMemory(child.pid)
        figures.pss = figures.memory.pss
      }
      if (traffic) Object.assign(figures, await afterTraffic(child.pid, this.agent, traffic))
      return { started, ...figures }
    } finally {
      // Closed as a person would, so the profile keeps what the page stored.
      await Promise.race([browser?.send('Browser.close'), sleep(5_000)]).catch(() => {})
      browser?.close()
      await ended(child)
    }
  },
}

const median = (values) => values.toSorted((a, b) => a - b)[Math.floor(values.length / 2)]

async function measure(program) {
  const figures = { firstPaint: [], interactive: [], pss: [], trafficPss: [] }
  for (let round = 0; round < rounds; ++round) {
    const profile = mkdtempSync(join(tmpdir(), 'desk-bench-'))
    try {
      const fresh = await program.start(profile, { signIn: true })
      if (fresh.page !== 'sign-in')
        throw new Error(`${program.name}: a fresh profile showed ${fresh.page}`)
      figures.firstPaint.push(fresh.firstPaint - fresh.started)
      const signedIn = await program.start(profile, { idle: idleMs })
      if (signedIn.page !== 'workbench')
        throw new Error(`${program.name}: signed in, the start showed ${signedIn.page}`)
      figures.interactive.push(signedIn.interactive - signedIn.started)
      figures.pss.push(signedIn.pss)
      figures.idleMemory = signedIn.memory
      if (round === rounds - 1) {
        const busy = await program.start(profile, {
          traffic: program === desk ? longTrafficRounds : 1,
        })
        if (busy.page !== 'workbench')
          throw new Error(`${program.name}: signed in, the start showed ${busy.page}`)
        figures.trafficPss.push(busy.pss)
        figures.longTrafficPss = busy.longPss
        figures.trafficMemory = busy.memory
        figures.traffic = busy.traffic
      }
    } finally {
      rmSync(profile, { recursive: true, force: true })
    }
  }
  return figures
}

try {
  const ours = await measure(desk)
  const theirs = await measure(chromium)
  const rows = [
    ['sign-in page, first paint', 'firstPaint', (ms) => `${Math.round(ms)}`, 'ms'],
    ['workbench, session list in', 'interactive', (ms) => `${Math.round(ms)}`, 'ms'],
    ['memory (PSS), workbench idle', 'pss', (bytes) => (bytes / 2 ** 20).toFixed(1), 'MiB'],
    ['memory (PSS), after traffic', 'trafficPss', (bytes) => (bytes / 2 ** 20).toFixed(1), 'MiB'],
  ]
  const cell = (values, format, unit) =>
    values.length === 1
      ? `${format(values[0])} ${unit}`
      : `${format(median(values))} ${unit} (${format(Math.min(...values))}-${format(Math.max(...values))})`
  console.log(
    `median (range) of ${rounds} starts`.padEnd(30) +
      'corvana-desk'.padStart(24) +
      'chromium --app'.padStart(24) +
      '  chromium / corvana-desk',
  )
  for (const [label, key, format, unit] of rows)
    console.log(
      label.padEnd(30) +
        cell(ours[key], format, unit).padStart(24) +
        cell(theirs[key], format, unit).padStart(24) +
        `  ${(median(theirs[key]) / median(ours[key])).toFixed(2)}`,
    )
  console.log(
    `corvana-desk after ${longTrafficRounds} times the traffic: ${(ours.longTrafficPss / 2 ** 20).toFixed(1)} MiB`,
  )
  const mebibytes = (bytes) => bytes / 2 ** 20
  reportFigure('desk-first-paint', median(ours.firstPaint), {
    chromium: median(theirs.firstPaint),
  })
  reportFigure('desk-memory-idle', mebibytes(median(ours.pss)), {
    chromium: mebibytes(median(theirs.pss)),
  })
  // Growth: the start with traffic beside the idle start of the same (last) round.
  reportFigure('desk-memory-growth', mebibytes(ours.trafficPss[0] - ours.idleMemory.pss), {
    tripled: mebibytes(ours.longTrafficPss - ours.idleMemory.pss),
    chromium: mebibytes(theirs.trafficPss[0] - theirs.idleMemory.pss),
  })
  for (const { name, figures } of [
    { name: 'corvana-desk', figures: ours },
    { name: 'chromium --app', figures: theirs },
  ]) {
    const { conversations, events, seconds, page } = figures.traffic
    console.log(
      `traffic for ${name}: ${conversations} conversations, ${events} live-channel events in` +
        ` ${seconds.toFixed(0)} s; the page fetched its session list ${page?.lists ?? '?'} times` +
        ` and a history ${page?.histories ?? '?'} times (an hour of 5 s refreshes is 720)`,
    )
  }
  // Which process holds the memory, and which one grows: the last round's idle start beside the
  // start with traffic.
  const mib = (bytes) => (bytes / 2 ** 20).toFixed(1)
  for (const { name, figures } of [
    { name: 'corvana-desk', figures: ours },
    { name: 'chromium --app', figures: theirs },
  ]) {
    const cells = [...figures.idleMemory.processes].map(([process, idle]) => {
      const busy = figures.trafficMemory.processes.get(process) ?? { pss: 0, anon: 0 }
      const count = idle.count > 1 ? ` ×${idle.count}` : ''
      return `${process}${count} ${mib(idle.pss)} -> ${mib(busy.pss)} (anonymous ${mib(idle.anon)} -> ${mib(busy.anon)})`
    })
    console.log(
      `memory (PSS MiB) by process of ${name}, idle -> after traffic: ${cells.join('; ')}`,
    )
  }
} finally {
  listener.close()
}
