// The benchmark's tenant: one company with many agents, as a seed file for corvana-server.
import { writeFileSync } from 'node:fs'

export const tenantName = '压测科技'

/** The agents' accounts; passwords are per run, the data directory lives only as long as the run. */
export function agentAccounts(count) {
  const run = process.pid
  return Array.from({ length: count }, (_, i) => ({
    username: `bench-agent-${i}`,
    password: `bench-${run}-${i}`,
    role: 'agent',
    nickname: `坐席${i}`,
  }))
}

export function writeSeed(file, agents) {
  const seed = { tenants: [{ name: tenantName, status: 'enabled', users: agents }] }
  writeFileSync(file, JSON.stringify(seed), { mode: 0o600 })
}
