import type { RouteRecordRaw } from 'vue-router'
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

/** Pages of the admin console, rendered inside Layout: [path under /admin/, page component]. */
const consolePages: ReadonlyArray<readonly [string, string]> = [
  ['dashboard', 'Dashboard'],
  ['bi', 'BIReport'],
  ['knowledge', 'Knowledge'],
  ['template-market', 'TemplateMarket'],
  ['agents', 'Agents'],
  ['groups', 'Groups'],
  ['quick-replies', 'QuickReplies'],
  ['logs', 'Logs'],
  ['sms', 'Sms'],
  ['payments', 'Payments'],
  ['plan-store', 'PlanStore'],
  ['settings', 'Settings'],
  ['tenants', 'Tenants'],
  ['intents', 'Intents'],
  ['transfer-rules', 'TransferRules'],
  ['channels', 'Channels'],
  ['platforms', 'Platforms'],
  ['orders', 'Orders'],
  ['bots', 'Bots'],
  ['flows', 'FlowEditor'],
  ['suggestions', 'Suggestions'],
  ['tickets', 'Tickets'],
  ['openplatform', 'OpenPlatform'],
  ['voice-calls', 'VoiceCalls'],
  ['webhooks', 'Webhooks'],
  ['plans', 'Plans'],
  ['billing', 'Billing'],
  ['usage', 'Usage'],
  ['site', 'SiteCMS'],
]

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
    {
      path: '/admin',
      component: page('Layout'),
      meta: { auth: true, roles: ['admin', 'superadmin'] },
      children: [
        { path: '', redirect: '/admin/dashboard' },
        ...consolePages.map(([path, name]) => ({ path, component: page(name) })),
      ],
    },
  ]
}
