// The three set-ups compared: one node on SQLite, one node on PostgreSQL, and two nodes on one
// PostgreSQL database with the visitors on the first and the agents on the second. Each starts its
// own servers on fresh data directories (and its own PostgreSQL cluster) with the demo tenant, and
// keeps each in `parts`, which stops them all, also when the set-up fails halfway.
import { startServer } from '../desk-load/server.mjs'
import { startCluster } from './postgres.mjs'

const demoPassword = 'bench-nodes-demo'
const demo = { args: ['--demo'], env: { CORVANA_DEMO_PASSWORD: demoPassword } }

/** The demo tenant's agents, who serve the conversations. */
export const demoAgents = ['demo-agent1', 'demo-agent2'].map((username) => ({
  username,
  password: demoPassword,
}))

/** What a set-up has started, to be stopped together, the last started first. */
export function startedParts() {
  const parts = []
  return {
    keep(part) {
      parts.push(part)
      return part
    },
    async stop() {
      const failures = []
      for (const part of parts.splice(0).reverse()) await part.stop().catch((e) => failures.push(e))
      if (failures.length > 0) throw failures[0]
    },
  }
}

async function onSqlite(binary, parts) {
  const node = parts.keep(await startServer(binary, demo))
  return { visitorBase: node.base, agentBase: node.base }
}

async function onPostgres(binary, parts, nodeCount) {
  const { url } = parts.keep(await startCluster())
  const database = ['--database', url]
  // The first node creates the demo tenant; the second finds it in the database.
  const first = parts.keep(
    await startServer(binary, { ...demo, args: [...demo.args, ...database] }),
  )
  const second = nodeCount === 2 ? parts.keep(await startServer(binary, { args: database })) : first
  return { visitorBase: first.base, agentBase: second.base }
}

/** Each `start(binary, parts)` resolves with the nodes' addresses for visitors and for agents. */
export const setups = [
  { name: 'SQLite, 1 node', start: (binary, parts) => onSqlite(binary, parts) },
  { name: 'PostgreSQL, 1 node', start: (binary, parts) => onPostgres(binary, parts, 1) },
  { name: 'PostgreSQL, 2 nodes', start: (binary, parts) => onPostgres(binary, parts, 2) },
]
