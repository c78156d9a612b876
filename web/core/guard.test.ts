import { describe, expect, it } from 'vitest'
import { decideNavigation, type NavigationTarget, type StoredSignIn } from './guard'

function target(fullPath: string, meta: Partial<NavigationTarget> = {}): NavigationTarget {
  return { path: fullPath.split('?')[0] ?? fullPath, fullPath, requiresAuth: false, ...meta }
}
const workbench = (fullPath = '/agent') =>
  target(fullPath, { requiresAuth: true, roles: ['agent', 'admin'] })
const console_ = (fullPath: string) =>
  target(fullPath, { requiresAuth: true, roles: ['admin', 'superadmin'] })
const signedIn = (role: string | null, token: string | null = 't0ken'): StoredSignIn => ({
  token,
  role,
})

describe('decideNavigation', () => {
  it.each<[string, NavigationTarget, StoredSignIn, ReturnType<typeof decideNavigation>]>([
    // No token: to the login page of the target's side, coming back to the full path.
    [
      'console page without token',
      console_('/admin/tickets?status=open&page=2'),
      signedIn('admin', null),
      { path: '/admin/login', query: { redirect: '/admin/tickets?status=open&page=2' } },
    ],
    [
      'workbench without token',
      workbench('/agent?session=42'),
      signedIn(null, null),
      { path: '/agent/login', query: { redirect: '/agent?session=42' } },
    ],
    [
      'empty stored token counts as none',
      workbench(),
      signedIn('agent', ''),
      { path: '/agent/login', query: { redirect: '/agent' } },
    ],
    // Signed in with a role the route does not list: that role's home.
    ['agent on a console page', console_('/admin/tickets'), signedIn('agent'), { path: '/agent' }],
    [
      'superadmin on the workbench',
      workbench(),
      signedIn('superadmin'),
      { path: '/admin/dashboard' },
    ],
    // Allowed.
    ['admin on the workbench', workbench(), signedIn('admin'), true],
    ['admin on a console page', console_('/admin/tickets'), signedIn('admin'), true],
    ['superadmin on a console page', console_('/admin/tenants'), signedIn('superadmin'), true],
    ['agent on the workbench', workbench(), signedIn('agent'), true],
    ['token but no stored role', console_('/admin/bots'), signedIn(null), true],
    ['open page without token', target('/chat?lang=en'), signedIn(null, null), true],
    ['open page with any role', target('/admin/login'), signedIn('agent'), true],
    // A role the backend never hands out signs in again instead of bouncing between homes.
    [
      'unknown role on the workbench',
      workbench(),
      signedIn('guest'),
      { path: '/agent/login', query: { redirect: '/agent' } },
    ],
    [
      'unknown role on a console page',
      console_('/admin/bots'),
      signedIn('root'),
      { path: '/admin/login', query: { redirect: '/admin/bots' } },
    ],
    ['unknown role on an open page', target('/agent/login'), signedIn('guest'), true],
  ])('%s', (_case, to, stored, expected) => {
    expect(decideNavigation(to, stored)).toEqual(expected)
  })
})
