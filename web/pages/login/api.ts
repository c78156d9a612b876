/** The backend calls of the two login pages. */
import { api } from '@/core/api'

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
export function login(username: string, password: string): Promise<LoginAnswer> {
  return api.post<LoginAnswer>('/login', { username, password })
}

/** Asks who the stored token belongs to. */
export function fetchUsage(): Promise<UsageAnswer> {
  return api.get<UsageAnswer>('/billing/usage')
}
