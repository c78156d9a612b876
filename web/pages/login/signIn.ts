/** What the agent and administrator login pages share. */
import { ref } from 'vue'
import type { LocationQuery } from 'vue-router'
import { errorText } from '@/core/errorText'
import type { LoginAnswer } from './api'

export function isAdminRole(role: unknown): boolean {
  return role === 'admin' || role === 'superadmin'
}

/**
 * Where to go after signing in: the `redirect` that the navigation guard handed over, or `fallback`.
 * Only a path of this site counts; anything else (another origin, say) is ignored.
 */
export function returnPath(query: LocationQuery, fallback: string): string {
  const { redirect } = query
  const ours =
    typeof redirect === 'string' && redirect.startsWith('/') && !redirect.startsWith('//')
  return ours ? redirect : fallback
}

/**
 * Where an administrator's password sign-in leads: a tenant that is not (or no longer) enabled
 * chooses or renews a plan first; everyone else goes back where they came from.
 */
export function adminLanding(answer: LoginAnswer, query: LocationQuery): string {
  const status = answer.company_status
  if (answer.role === 'admin' && status && status !== 'enabled') return '/admin/plan-store'
  return returnPath(query, '/admin/dashboard')
}

/** The token handed over in the address fragment (`#token=...&...`), still encoded; null if none. */
export function fragmentToken(hash: string): string | null {
  const value = /(?:^#?|&)token=([^&]*)/.exec(hash)?.[1]
  return value ? value : null
}

/**
 * State and submission of a login form. `attempt` signs in and moves on; whatever it throws is shown
 * as the error text. A second submission while one is running is ignored.
 */
export function useLoginForm(attempt: (username: string, password: string) => Promise<void>) {
  const username = ref('')
  const password = ref('')
  const error = ref('')
  const busy = ref(false)

  async function submit(): Promise<void> {
    if (busy.value) return
    error.value = ''
    busy.value = true
    try {
      await attempt(username.value, password.value)
    } catch (failure) {
      error.value = errorText(failure)
    } finally {
      busy.value = false
    }
  }

  return { username, password, error, busy, submit }
}
