// The three set-ups compared: one node on SQLite, one node on PostgreSQL, and two nodes on one
// PostgreSQL database with the visitors on the first and the agents on the second. Each starts its
// own servers on fresh data directories (and its own PostgreSQL cluster) with the demo tenant;
// `stop()` ends all of them, and a set-up that fails to start stops what it had started.
import { startServer } from '../desk-load/server.mjs'
import { startCluster } from './postgres.mjs'

const demoPassword = 'bench-nodes-demo'
const demo = { args: ['--demo'], env: { CORVANA_DEMO_PASSWORD: demoPassword } }

/** The demo tenant's agents, who serve the conversations. */
export const demoAgents = ['demo-agent1', 'demo-agent2'].map((username) => ({
  username,
  password: demoPassword,
}))

/** Runs `start(keep)`, where `keep(part)` returns `part` and has `stop()` end it later. */
async function stoppable(start) {
  const parts = []
  const stop = async () => {
    const failures = []
    for (const part of parts.splice(0).reverse()) await part.stop().catch((e) => failures.push(e))
    if (failures.length > 0) throw failures[0]
  }
  try {
    const bases = await start((part) => (parts.push(part), part))
    return { ...bases, stop }
  } catch (error) {
    await stop()
    throw error
  }
}

function onSqlite(binary) {
  return stoppable(async (keep) => {
    const node = keep(await startServer(binary, demo))
    return { visitorBase: node.base, agentBase: node.base }
  })
}

function onPostgres(binary, nodeCount) {
  return stoppable(async (keep) => {
    const { url } = keep(await startCluster())
    const database = ['--database', url]
    // The first node creates the demo tenant; the second finds it in the database.
    const first = keep(await startServer(binary, { ...demo, args: [...demo.args, ...database] }))
    const second = nodeCount === 2 ? keep(await startServer(binary, { args: database })) : first
    return { visitorBase: first.base, agentBase: second.base }
  })
}

export const setups = [
  { name: 'SQLite, 1 node', start: (binary) => onSqlite(binary) },
  { name: 'PostgreSQL, 1 node', start: (binary) => onPostgres(binary, 1) },
  { name: 'PostgreSQL, 2 nodes', start: (binary) => onPostgres(binary, 2) },
]
