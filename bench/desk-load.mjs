// The agents' side under load, on a corvana-server of its own (fresh data directory, a tenant of
// many agents seeded from a generated file, a free loopback port), in three parts:
//   1. a visitor's `message` frame → the serving agent's `new_message` event (p50/p99), with every
//      agent on the agents' channel and every visitor on a chat channel with heartbeats, one
//      conversation per agent served and chatting;
//   2. GET /api/agent/sessions under wrk with a thousand conversations queued in the tenant, the full
//      list and the refresh that asks with the tag of its last answer (If-None-Match);
//   3. the workbench in Chromium: the thousand-session list, and a conversation of 3,000 messages.
// Every wait is bounded; the server and its directory are removed at the end, also on failure.
//
//   node --experimental-websocket bench/desk-load.mjs CORVANA_SERVER [agents] [visitors] [seconds] [--no-workbench]
// --no-workbench stops after part 2, for measuring the server alone.
import { connectAgent, history, sessionList, signIn, tenantOf } from './desk-load/agents.mjs'
import { buildLongConversation } from './desk-load/long-conversation.mjs'
import { drainMs, measureMessageLatency } from './desk-load/message-latency.mjs'
import { agentAccounts, writeSeed } from './desk-load/seed.mjs'
import { startServer } from './desk-load/server.mjs'
import { measureSessionsThroughput, wrkSettings } from './desk-load/sessions-throughput.mjs'
import { closeAll, heartbeat } from './desk-load/sockets.mjs'
import { inBatches, ms, percentile, seconds, within } from './desk-load/timing.mjs'
import { queueForAgent, startVisitor } from './desk-load/visitors.mjs'
import { measureWorkbenchRender } from './desk-load/workbench-render.mjs'
import { reportFigure } from './figures.mjs'

const flags = process.argv.slice(2).filter((arg) => arg.startsWith('--'))
const [binary, agentArg = '200', visitorArg = '2000', chatArg = '20'] = process.argv
  .slice(2)
  .filter((arg) => !flags.includes(arg))
const withWorkbench = !flags.includes('--no-workbench')
const agentCount = Number(agentArg)
const visitorCount = Number(visitorArg)
const chatMs = Number(chatArg) * 1000
const queuedCount = Math.min(1000, visitorCount - agentCount)
const historyLength = 3000
const renderRounds = 3
const visitorHeartbeatMs = 5000 // faster than the page's 25 s, so every socket pings during the run
const agentHeartbeatMs = 25_000
const messageGapMs = 1000
const queueTimeoutMs = 120_000

async function openChannels(base, accounts) {
  let since = performance.now()
  // Each sign-in checks an Argon2id hash: a few at a time keep the machine usable.
  const agents = await inBatches(agentCount, 4, (i) => signIn(base, accounts[i]))
  console.log(`${agentCount} agents signed in in ${seconds(since)}`)
  const tenantId = await tenantOf(base, agents[0])
  since = performance.now()
  const agentSockets = await inBatches(agentCount, 50, (i) => connectAgent(base, agents[i]))
  const visitors = await inBatches(visitorCount, 100, (i) =>
    startVisitor(base, tenantId, `访客${i}`),
  )
  console.log(
    `${agentCount} agent channels and ${visitorCount} visitor channels open in ${seconds(since)}`,
  )
  return { agents, tenantId, agentSockets, visitors }
}

async function messageLatency(base, { agents, agentSockets, visitors }) {
  console.log(
    `-- visitor message → serving agent's new_message (${agentCount} agents, ${visitorCount} visitors pinging every ${visitorHeartbeatMs / 1000} s, ${agentCount} conversations served and chatting for ${chatMs / 1000} s)`,
  )
  const { latencies, sent, unanswered } = await measureMessageLatency({
    base,
    agents,
    agentSockets,
    visitors,
    durationMs: chatMs,
    gapMs: messageGapMs,
  })
  console.log(
    `${latencies.length} of ${sent} messages announced to their agent (${unanswered} not within ${drainMs / 1000} s): p50 ${ms(percentile(latencies, 50))}, p99 ${ms(percentile(latencies, 99))}`,
  )
}

async function queueConversations(visitors) {
  const since = performance.now()
  await inBatches(visitors.length, 100, (i) => queueForAgent(visitors[i], queueTimeoutMs))
  console.log(`${visitors.length} further conversations queued in ${seconds(since)}`)
}

// wrk's latency text ("812.00us", "15.02ms", "1.20s") in milliseconds.
function wrkMilliseconds(text) {
  const [, value, unit] = /^([\d.]+)(us|ms|s|m)$/.exec(text ?? '') ?? []
  return Number(value) * { us: 0.001, ms: 1, s: 1000, m: 60_000 }[unit]
}

async function sessionsThroughput(base, agent, list) {
  const waiting = list.filter((session) => session.status === 'waiting').length
  const size = Buffer.byteLength(JSON.stringify(list))
  const { threads, connections, seconds: duration } = wrkSettings
  console.log(
    `-- GET /api/agent/sessions under wrk (${threads} threads, ${connections} connections, ${duration} s): a list of ${list.length} sessions (${waiting} waiting), ${size} bytes of JSON`,
  )
  const full = await measureSessionsThroughput(base, agent)
  reportFigure('sessions-full', wrkMilliseconds(full.p99), { rps: Number(full.requestsPerSecond) })
  console.log(
    `full list: ${full.requestsPerSecond} requests/s, p99 ${full.p99}${full.failures.map((f) => `; ${f}`).join('')}`,
  )
  // While conversations wait, their waiting time changes the list every second: each connection
  // gets a full list once a second, and 304 Not Modified in between.
  const asked = await measureSessionsThroughput(base, agent, { conditional: true })
  reportFigure('sessions-unchanged', Number(asked.requestsPerSecond))
  const answers = asked.answers
    ? `; ${asked.answers.full} full lists, ${asked.answers.notModified} not modified`
    : ''
  console.log(
    `with If-None-Match of the last answer: ${asked.requestsPerSecond} requests/s, p99 ${asked.p99}${answers}${asked.failures.map((f) => `; ${f}`).join('')}`,
  )
}

async function workbenchRender(base, agent, list, conversation) {
  const listSize = list.filter((session) => session.status === 'waiting').length
  const rows = (await history(base, agent, conversation.sessionId)).messages.length
  console.log(
    `-- workbench in Chromium: ${listSize} waiting sessions, then a conversation of ${rows} messages and one more (median of ${renderRounds} fresh page loads)`,
  )
  const results = await measureWorkbenchRender({
    base,
    agent,
    listSize,
    conversation,
    rounds: renderRounds,
  })
  const medianOf = (pick) => percentile(results.map(pick), 50)
  const median = (pick) => ms(medianOf(pick))
  reportFigure(
    'workbench-list',
    medianOf((r) => r.list.painted - r.list.answered),
  )
  reportFigure(
    'workbench-history',
    medianOf((r) => r.history.painted - r.history.answered),
  )
  reportFigure(
    'workbench-new-message',
    medianOf((r) => r.newMessage.shown),
  )
  console.log(
    `list of ${listSize} items: the rows in view in the DOM ${median((r) => r.list.inDom)} after navigation start, drawn by ${median((r) => r.list.painted)} (sessions answer at ${median((r) => r.list.answered)}; drawn ${median((r) => r.list.painted - r.list.answered)} after the answer)`,
  )
  console.log(
    `history of ${rows} messages: the newest rows in view ${median((r) => r.history.inDom)} after the click, drawn by ${median((r) => r.history.painted)} (history answer at ${median((r) => r.history.answered)}; drawn ${median((r) => r.history.painted - r.history.answered)} after the answer)`,
  )
  const rebuilt = results.filter((r) => r.newMessage.rebuilt).length
  console.log(
    `a visitor's new message in the open conversation: its row in the DOM ${median((r) => r.newMessage.shown)} after the visitor's frame (all earlier rows built again in ${rebuilt} of ${results.length} rounds)`,
  )
}

const accounts = agentAccounts(agentCount)
let since = performance.now()
const server = await startServer(binary, { writeSeed: (file) => writeSeed(file, accounts) })
console.log(`corvana-server with ${agentCount} seeded agents listening after ${seconds(since)}`)
const stopOnSignal = () => void server.stop().then(() => process.exit(130))
process.once('SIGINT', stopOnSignal)
process.once('SIGTERM', stopOnSignal)
try {
  const { base } = server
  const channels = await openChannels(base, accounts)
  const { agents, tenantId, agentSockets, visitors } = channels
  const stopVisitorHeartbeats = heartbeat(
    visitors.map((visitor) => visitor.socket),
    visitorHeartbeatMs,
  )
  const stopAgentHeartbeats = heartbeat(agentSockets, agentHeartbeatMs)

  await messageLatency(base, channels)
  stopAgentHeartbeats()
  closeAll(agentSockets)

  await queueConversations(visitors.slice(agentCount, agentCount + queuedCount))
  stopVisitorHeartbeats()
  closeAll(visitors.map((visitor) => visitor.socket))

  since = performance.now()
  const conversation = await buildLongConversation({
    base,
    tenantId,
    agent: agents[0],
    length: historyLength,
  })
  console.log(`a conversation of ${historyLength} visitor messages stored in ${seconds(since)}`)

  const list = await sessionList(base, agents[0])
  await sessionsThroughput(base, agents[0], list)
  if (withWorkbench) {
    await within(10 * 60_000, workbenchRender(base, agents[0], list, conversation), 'the workbench')
  }
} finally {
  await server.stop()
}
