/**
 * The backend calls of the two login pages. The HTTP client is loaded with the first call, so that
 * the login pages (the desktop program's first screen) paint without evaluating it.
 */
import type { ApiClient } from '@/core/api'

function client(): Promise<ApiClient> {
  return import('@/core/api').then((module) => module.api)
}

export interface LoginAnswer {
  token: string
  role: string
  nickname: string
  /** The tenant's state (`enabled`, or why it is not); sent for tenant administrators. */
  company_status?: string | null
}

/** Usage summary of the signed-in account's tenant; the password-less sign-in reads who it is. */
export interface UsageAnswer {
  role: string
  nickname?: string | null
  username?: string | null
  /** The tenant's state: `enabled`, or why it is not. */
  status?: string | null
}

/** Signs in with the fields exactly as typed. */
export async function login(username: string, password: string): Promise<LoginAnswer> {
  return (await client()).post<LoginAnswer>('/login', { username, password })
}

/** Asks who the stored token belongs to. */
export async function fetchUsage(): Promise<UsageAnswer> {
  return (await client()).get<UsageAnswer>('/billing/usage')
}
