// Message delivery on one node and on two: for one node on SQLite, one node on PostgreSQL, and two
// nodes on one PostgreSQL database (visitors on the first, the demo agents on the second), the time
// from a visitor's `message` frame to the serving agent's `new_message` event (p50/p99), messages
// delivered per second, and messages lost, refused or delivered twice; first at a steady rate, then
// with every visitor sending again as soon as a message is delivered. Printed side by side. Each
// set-up runs on servers and a database of its own, stopped at the end, also on failure.
//
//   node --experimental-websocket bench/nodes.mjs CORVANA_SERVER [visitors] [seconds] [rate]
import { seconds } from './desk-load/timing.mjs'
import { openConversations } from './nodes/conversations.mjs'
import { asFastAsDelivered, atSteadyRate, deliveryTracker, drainMs } from './nodes/delivery.mjs'
import { setups, startedParts } from './nodes/setups.mjs'

const [binary, visitorArg = '50', secondsArg = '10', rateArg = '100'] = process.argv.slice(2)
const visitorCount = Number(visitorArg)
const steadyMs = Number(secondsArg) * 1000
const rate = Number(rateArg)
const floodMs = 3000
const floodWindow = 4 // messages on their way per visitor

let running = startedParts()
const stopOnSignal = () => void running.stop().finally(() => process.exit(130))
process.once('SIGINT', stopOnSignal)
process.once('SIGTERM', stopOnSignal)

async function measure(setup) {
  const since = performance.now()
  running = startedParts()
  try {
    const nodes = await setup.start(binary, running)
    const conversations = await openConversations(nodes, visitorCount)
    console.log(`${setup.name}: ${visitorCount} conversations active after ${seconds(since)}`)
    const tracker = deliveryTracker(conversations.agentSockets, conversations.visitors)
    const steady = await atSteadyRate(tracker, conversations.visitors, rate, steadyMs)
    const flood = await asFastAsDelivered(tracker, conversations.visitors, floodWindow, floodMs)
    conversations.close()
    return { steady, flood }
  } finally {
    await running.stop()
  }
}

const results = []
for (const setup of setups) results.push(await measure(setup))

const ms = (value) => (Number.isNaN(value) ? 'n/a' : `${value.toFixed(1)} ms`)
const figures = (pick) => [
  ['delivered/s', (r) => pick(r).perSecond.toFixed(0)],
  ['p50', (r) => ms(pick(r).p50)],
  ['p99', (r) => ms(pick(r).p99)],
  [`lost (not within ${drainMs / 1000} s)`, (r) => `${pick(r).lost} of ${pick(r).sent}`],
  ['answered with an error frame', (r) => String(pick(r).refused)],
  ['delivered twice', (r) => String(pick(r).duplicates)],
]
const lines = [
  ['', ...setups.map((setup) => setup.name)],
  [`steady ${rate} messages/s from ${visitorCount} visitors for ${steadyMs / 1000} s`],
  ...figures((r) => r.steady).map(([label, cell]) => [`  ${label}`, ...results.map(cell)]),
  [`each visitor keeps ${floodWindow} messages on their way, ${floodMs / 1000} s`],
  ...figures((r) => r.flood).map(([label, cell]) => [`  ${label}`, ...results.map(cell)]),
]
const labelWidth = Math.max(
  ...lines.filter((line) => line.length > 1).map((line) => line[0].length),
)
const cellWidth = Math.max(...lines.flatMap((line) => line.slice(1).map((cell) => cell.length)))
for (const [label, ...cells] of lines) {
  console.log(
    cells.length === 0
      ? label
      : [label.padEnd(labelWidth), ...cells.map((cell) => cell.padStart(cellWidth))].join('  '),
  )
}
