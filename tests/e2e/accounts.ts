import type { APIRequestContext } from '@playwright/test'

import seed from './seed.json' with { type: 'json' }

// The accounts that global-setup seeds into the server.
const [enabled, expired] = seed.tenants
export const accounts = {
  root: seed.superadmins[0]!,
  admin: enabled!.users[0]!,
  agent: enabled!.users[1]!,
  expiredAdmin: expired!.users[0]!,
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
