import { createServer } from 'node:http'
import type { AddressInfo } from 'node:net'

// A language model on loopback that speaks the OpenAI-compatible chat protocol: it admits only the
// keys it is given, answers "<reply> <last user text>" and keeps every request it was sent.

export interface ChatMessage {
  role: string
  content: string
}

export interface ModelRequest {
  path: string
  key: string
  model: string
  messages: ChatMessage[]
}

export interface ModelStandIn {
  /** The base URL to configure, ending in /v1. */
  baseUrl: string
  requests: ModelRequest[]
  /** What it answers from now on: a reply prefix, or a failure with this HTTP status. */
  answer: (reply: string | { status: number }) => void
  close: () => Promise<void>
}

/** The text of the last user message of a conversation. */
export const lastUserText = (messages: readonly ChatMessage[]) =>
  messages.filter((m) => m.role === 'user').at(-1)?.content ?? ''

export async function startModelStandIn(keys: readonly string[]): Promise<ModelStandIn> {
  const requests: ModelRequest[] = []
  let behaviour: string | { status: number } = '模型答复：'
  const server = createServer((req, res) => {
    let raw = ''
    req.setEncoding('utf8')
    req.on('data', (chunk: string) => (raw += chunk))
    req.on('end', () => {
      const key = /^Bearer (.+)$/.exec(req.headers.authorization ?? '')?.[1] ?? ''
      const body = JSON.parse(raw || '{}') as { model?: string; messages?: ChatMessage[] }
      const messages = body.messages ?? []
      requests.push({ path: req.url ?? '', key, model: body.model ?? '', messages })
      const reply = (status: number, payload: object) => {
        res.writeHead(status, { 'content-type': 'application/json' })
        res.end(JSON.stringify(payload))
      }
      if (req.method !== 'POST' || req.url !== '/v1/chat/completions')
        return reply(404, { error: { message: 'no such route' } })
      if (!keys.includes(key)) return reply(401, { error: { message: 'invalid api key' } })
      if (typeof behaviour !== 'string')
        return reply(behaviour.status, { error: { message: 'model overloaded' } })
      reply(200, {
        choices: [
          {
            index: 0,
            message: { role: 'assistant', content: `${behaviour}${lastUserText(messages)}` },
            finish_reason: 'stop',
          },
        ],
      })
    })
  })
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve))
  const { port } = server.address() as AddressInfo
  return {
    baseUrl: `http://127.0.0.1:${port}/v1`,
    requests,
    answer: (next) => (behaviour = next),
    close: () =>
      new Promise((resolve) => {
        server.closeAllConnections()
        server.close(() => resolve())
      }),
  }
}
