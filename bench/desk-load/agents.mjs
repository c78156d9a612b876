// Agents: signing in, their live channel, and the desk calls the benchmark makes.
import { openSocket } from './sockets.mjs'

async function call(base, path, { token, body } = {}) {
  const response = await fetch(`${base}${path}`, {
    method: body === undefined ? 'GET' : 'POST',
    headers: {
      ...(body === undefined ? {} : { 'Content-Type': 'application/json' }),
      ...(token ? { Authorization: `Bearer ${token}` } : {}),
    },
    body: body === undefined ? undefined : JSON.stringify(body),
  })
  if (!response.ok) throw new Error(`${path} answered ${response.status}: ${await response.text()}`)
  return response.json()
}

/** Signs the account in; resolves with the account and its token. */
export async function signIn(base, account) {
  const { token } = await call(base, '/api/login', {
    body: { username: account.username, password: account.password },
  })
  return { ...account, token }
}

export async function tenantOf(base, agent) {
  return (await call(base, '/api/profile/me', { token: agent.token })).tenant_id
}

export function connectAgent(base, agent) {
  const url = `${base.replace(/^http/, 'ws')}/api/agent/ws/agent?token=${encodeURIComponent(agent.token)}`
  return openSocket(url)
}

export function accept(base, agent, sessionId) {
  return call(base, '/api/agent/accept', { token: agent.token, body: { session_id: sessionId } })
}

export function sessionList(base, agent) {
  return call(base, '/api/agent/sessions', { token: agent.token })
}

export function history(base, agent, sessionId) {
  return call(base, `/api/agent/sessions/${sessionId}/history`, { token: agent.token })
}
