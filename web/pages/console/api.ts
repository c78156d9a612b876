/** The backend calls of the console frame: the signed-in user's profile and the password change. */
import { api } from '@/core/api'

export interface ProfileRecord {
  id?: number | null
  username?: string | null
  nickname?: string | null
  /** The role as people read it ("企业管理员" ...). */
  role_name?: string | null
  company_name?: string | null
  /** `enabled` or `disabled`. */
  company_status?: string | null
  last_login?: string | null
  created_at?: string | null
}

export interface PasswordAnswer {
  ok: boolean
  token: string
}

export function fetchProfile(): Promise<ProfileRecord> {
  return api.get<ProfileRecord>('/profile/me')
}

export function changePassword(oldPassword: string, newPassword: string): Promise<PasswordAnswer> {
  return api.post<PasswordAnswer>('/profile/password', {
    old_password: oldPassword,
    new_password: newPassword,
  })
}
