import type { APIRequestContext } from '@playwright/test'

import seed from './seed.json' with { type: 'json' }
import { demoPassword } from './server'

// The accounts of seed.json and of the demo tenant (--demo), as the suites' servers create them.
const [enabled, expired] = seed.tenants
export const accounts = {
  root: seed.superadmins[0]!,
  admin: enabled!.users[0]!,
  agent: enabled!.users[1]!,
  expiredAdmin: expired!.users[0]!,
  demoAdmin: { username: 'demo-admin', password: demoPassword },
  demoAgent1: { username: 'demo-agent1', password: demoPassword, nickname: '演示坐席一' },
  demoAgent2: { username: 'demo-agent2', password: demoPassword, nickname: '演示坐席二' },
}

export interface Account {
  username: string
  password: string
}

export async function tokenOf(request: APIRequestContext, account: Account): Promise<string> {
  const response = await request.post('/api/login', {
    data: { username: account.username, password: account.password },
  })
  if (!response.ok())
    throw new Error(`sign-in of ${account.username} failed: ${await response.text()}`)
  return ((await response.json()) as { token: string }).token
}

/** The tenant of `account`, as the `company` of the visitor page. */
export async function tenantIdOf(request: APIRequestContext, account: Account): Promise<number> {
  const token = await tokenOf(request, account)
  const response = await request.get('/api/profile/me', {
    headers: { Authorization: `Bearer ${token}` },
  })
  return ((await response.json()) as { tenant_id: number }).tenant_id
}

/** The demo tenant (with its knowledge base), as the `company` of the visitor page. */
export const demoTenantId = (request: APIRequestContext) => tenantIdOf(request, accounts.demoAdmin)
