// One conversation with a long history: a visitor queued and accepted by the agent, who then
// receives `length` messages. A second connection of the same visitor counts them as they are
// stored (the channel echoes a visitor's message to the visitor's other connections).
import { accept } from './agents.mjs'
import { closeAll, onFrame, openSocket } from './sockets.mjs'
import { within } from './timing.mjs'
import { queueForAgent, sendMessage, startVisitor } from './visitors.mjs'

const customerName = '长对话访客'
const stepTimeoutMs = 30_000
const storeTimeoutMs = 5 * 60_000

// Ordinary questions of varied length; every tenth carries a web address, which the page turns
// into a link.
function messageText(n) {
  const text = `第 ${n} 条：我想问一下订单 ${100000 + n} 的物流进度，${'麻烦帮忙查一下'.repeat(1 + (n % 4))}。`
  return n % 10 === 0 ? `${text} 详情见 https://shop.example.com/orders/${100000 + n}` : text
}

export async function buildLongConversation({ base, tenantId, agent, length }) {
  const visitor = await startVisitor(base, tenantId, customerName)
  const watcher = await openSocket(visitor.socket.url)
  try {
    await queueForAgent(visitor, stepTimeoutMs)
    await accept(base, agent, visitor.sessionId)

    let stored = 0
    const allStored = new Promise((resolve) =>
      onFrame(watcher, (frame) => {
        if (frame.type === 'message' && frame.echo && ++stored === length) resolve()
      }),
    )
    for (let n = 1; n <= length; n++) sendMessage(visitor, messageText(n))
    await within(storeTimeoutMs, allStored, `${length} messages to be stored`)
    return { sessionId: visitor.sessionId, customerName, socketUrl: visitor.socket.url }
  } finally {
    closeAll([visitor.socket, watcher])
  }
}
