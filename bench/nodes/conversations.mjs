// Conversations served by the demo agents: the agents sign in and open their channel on one node,
// visitors start their sessions on (possibly) another, ask for a human and are accepted, so that
// every conversation is active when the measuring starts.
import { accept, connectAgent, signIn, tenantOf } from '../desk-load/agents.mjs'
import { closeAll } from '../desk-load/sockets.mjs'
import { inBatches } from '../desk-load/timing.mjs'
import { queueForAgent, startVisitor } from '../desk-load/visitors.mjs'
import { demoAgents } from './setups.mjs'

const queueTimeoutMs = 10_000
// Sessions start, transfer and are accepted this many at a time.
const batch = 10

export async function openConversations({ visitorBase, agentBase }, visitorCount) {
  const agents = await Promise.all(demoAgents.map((account) => signIn(agentBase, account)))
  const tenantId = await tenantOf(agentBase, agents[0])
  const agentSockets = await Promise.all(agents.map((agent) => connectAgent(agentBase, agent)))
  const visitors = await inBatches(visitorCount, batch, (i) =>
    startVisitor(visitorBase, tenantId, `访客${i}`),
  )
  const close = () => closeAll([...agentSockets, ...visitors.map((visitor) => visitor.socket)])
  try {
    await inBatches(visitorCount, batch, (i) => queueForAgent(visitors[i], queueTimeoutMs))
    await inBatches(visitorCount, batch, (i) =>
      accept(agentBase, agents[i % agents.length], visitors[i].sessionId),
    )
  } catch (error) {
    close()
    throw error
  }
  return { agentSockets, visitors, close }
}
