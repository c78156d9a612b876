import type { RouteRecordRaw } from 'vue-router'
import { CONSOLE_PAGES, CONSOLE_ROOT } from './consolePages'
import type { Role } from './guard'
import { page } from './pages'

declare module 'vue-router' {
  interface RouteMeta {
    /** A stored token is needed (inherited by child routes). */
    auth?: boolean
    /** Roles that may open the route; other signed-in roles are sent to their own home. */
    roles?: readonly Role[]
  }
}

/**
 * The route table. There is deliberately no catch-all: an unknown path renders nothing.
 * @param desktop whether the page runs in the desktop program, where `/` opens the workbench
 */
export function createRoutes(desktop: boolean): RouteRecordRaw[] {
  return [
    { path: '/', redirect: desktop ? '/agent' : '/chat' },
    { path: '/chat', name: 'chat', component: page('ChatPage') },
    { path: '/register', name: 'register', component: page('Register') },
    { path: '/agent/login', name: 'agentLogin', component: page('AgentLogin') },
    {
      path: '/agent',
      name: 'workbench',
      component: page('Workbench'),
      meta: { auth: true, roles: ['agent', 'admin'] },
    },
    { path: '/admin/login', name: 'adminLogin', component: page('AdminLogin') },
    // The console frame; each page's own route says who may open it.
    {
      path: CONSOLE_ROOT,
      component: page('Layout'),
      meta: { auth: true },
      children: [
        { path: '', redirect: '/admin/dashboard' },
        ...CONSOLE_PAGES.map((entry) => ({
          path: entry.path,
          component: page(entry.component),
          meta: { roles: entry.access.route },
        })),
      ],
    },
  ]
}
