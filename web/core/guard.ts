/**
 * Who may open which route. The decision is kept free of the router and of storage so that every
 * case can be read and tested as a table; router.ts feeds it the target and the stored sign-in.
 */

export const ROLES = ['agent', 'admin', 'superadmin'] as const
export type Role = (typeof ROLES)[number]

export interface NavigationTarget {
  path: string
  /** Path with query and hash, handed to the login page to come back to. */
  fullPath: string
  requiresAuth: boolean
  roles?: readonly Role[]
}

export interface StoredSignIn {
  token: string | null
  role: string | null
}

export interface Redirect {
  path: string
  query?: { redirect: string }
}

function isRole(value: string): value is Role {
  return (ROLES as readonly string[]).includes(value)
}

function signIn(to: NavigationTarget): Redirect {
  const path = to.path.startsWith('/admin') ? '/admin/login' : '/agent/login'
  return { path, query: { redirect: to.fullPath } }
}

function homeOf(role: Role): string {
  return role === 'agent' ? '/agent' : '/admin/dashboard'
}

/** `true` lets the navigation pass; otherwise the route to go to instead. */
export function decideNavigation(to: NavigationTarget, stored: StoredSignIn): true | Redirect {
  if (to.requiresAuth && !stored.token) return signIn(to)
  if (!to.roles || !stored.role) return true
  // The backend hands out only the three roles. Anything else stored is no usable sign-in, and
  // sending it to a role's home would bounce between guarded routes, so it signs in again.
  if (!isRole(stored.role)) return signIn(to)
  if (!to.roles.includes(stored.role)) return { path: homeOf(stored.role) }
  return true
}
