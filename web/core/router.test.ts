import { flushPromises, mount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createMemoryHistory } from 'vue-router'
import { FakeSocket } from '@/pages/chat/testing'

// The visitor chat starts a session as soon as it is shown; here it never gets an answer.
vi.mock('@/pages/chat/api', async (importOriginal) => ({
  ...(await importOriginal<typeof import('@/pages/chat/api')>()),
  startSession: vi.fn(() => new Promise(() => undefined)),
}))
// The workbench's calls answer nothing.
vi.mock('@/pages/workbench/api')

/** A fresh boot (mode flags are fixed when the boot module is evaluated) and router. */
async function boot(desktop: boolean) {
  if (desktop) window.__SHELL_BRIDGE__ = { invoke: vi.fn(() => Promise.resolve(null)) }
  vi.resetModules()
  const { createAppRouter } = await import('./router')
  const { default: App } = await import('./App.vue')
  const router = createAppRouter(createMemoryHistory())
  const app = mount(App, { global: { plugins: [router] } })
  const visit = async (path: string) => {
    await router.push(path).catch(() => undefined)
    await flushPromises()
    return router.currentRoute.value.fullPath
  }
  return { router, app, visit }
}

function signIn(role: string) {
  localStorage.setItem('cvn_token', 'tok')
  localStorage.setItem('cvn_role', role)
}

beforeEach(() => localStorage.clear())
afterEach(() => {
  delete window.__SHELL_BRIDGE__
})

describe('start page', () => {
  it('opens the visitor chat in a browser', async () => {
    const { visit } = await boot(false)
    expect(await visit('/')).toBe('/chat')
  })

  it('opens the agent login, coming back to the workbench, in the desktop program', async () => {
    const { visit } = await boot(true)
    expect(await visit('/')).toBe('/agent/login?redirect=/agent')
  })
})

describe('route table', () => {
  const consolePages: [string, string[]][] = [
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
  ].map(([path, page]) => [`/admin/${path}`, ['Layout', page!]])

  it.each<[string, string[]]>([['/register', ['Register']], ...consolePages])(
    '%s shows %j',
    async (path, pages) => {
      signIn('admin')
      const { app, visit } = await boot(false)
      expect(await visit(path)).toBe(path)
      expect(app.findAll('h1').map((h) => h.text().replace('未实现', '').trim())).toEqual(pages)
      expect(app.text()).toContain('未实现')
    },
  )

  it.each([
    ['/agent/login', 'Corvana · 坐席工作台'],
    ['/admin/login', 'Corvana智能客服'],
  ])('%s shows the login form headed %s', async (path, heading) => {
    const { app, visit } = await boot(false)
    expect(await visit(path)).toBe(path)
    expect(app.get('h1').text()).toBe(heading)
    expect(app.find('input[type="password"]').exists()).toBe(true)
  })

  it('/agent shows the workbench', async () => {
    signIn('agent')
    vi.stubGlobal('WebSocket', FakeSocket)
    const { app, visit } = await boot(false)
    expect(await visit('/agent')).toBe('/agent')
    expect(app.findAll('[role="tab"]').map((tab) => tab.text())).toEqual([
      '排队中 (0)',
      '进行中',
      '已结束',
    ])
    expect(app.text()).toContain('选择左侧会话开始接待')
    app.unmount()
  })

  it('/chat shows the visitor chat', async () => {
    const { app, visit } = await boot(false)
    expect(await visit('/chat')).toBe('/chat')
    // The test browser's language is English.
    expect(app.get('h1').text()).toBe('CorVana Cloud AI Service')
    expect(app.find('input[placeholder="Type your question"]').exists()).toBe(true)
    app.unmount()
  })

  it.each([
    ['/chat', 'chat'],
    ['/register', 'register'],
    ['/agent/login', 'agentLogin'],
    ['/agent', 'workbench'],
    ['/admin/login', 'adminLogin'],
  ])('%s is named %s', async (path, name) => {
    const { router } = await boot(false)
    expect(router.resolve(path).name).toBe(name)
  })

  it('sends /admin to the dashboard, and without a token on to the admin login', async () => {
    const { visit } = await boot(false)
    expect(await visit('/admin')).toBe('/admin/login?redirect=/admin/dashboard')
  })

  it('renders nothing but the contact float for a console path that is not in the table', async () => {
    signIn('admin')
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined)
    const { app, visit } = await boot(false)
    expect(await visit('/admin/no-such-page')).toBe('/admin/no-such-page')
    expect(app.find('h1').exists()).toBe(false)
    expect(app.find('button[aria-label="联系客服微信"]').exists()).toBe(true)
    expect(warn).toHaveBeenCalledWith(expect.stringContaining('No match found'))
  })
})

describe('role guard on real navigation', () => {
  it.each([
    ['agent', '/admin/tickets', '/agent'],
    ['agent', '/agent', '/agent'],
    ['admin', '/agent', '/agent'],
    ['admin', '/admin/tickets', '/admin/tickets'],
    ['superadmin', '/agent', '/admin/dashboard'],
    ['superadmin', '/admin/tickets', '/admin/tickets'],
    ['guest', '/agent', '/agent/login?redirect=/agent'],
    ['guest', '/admin/tickets', '/admin/login?redirect=/admin/tickets'],
  ])('%s opening %s ends on %s', async (role, path, end) => {
    signIn(role)
    const warn = vi.spyOn(console, 'warn')
    const { visit } = await boot(false)
    expect(await visit(path)).toBe(end)
    expect(warn).not.toHaveBeenCalledWith(expect.stringContaining('infinite redirection'))
  })
})

describe('contact float', () => {
  it.each([
    ['/admin/login', true],
    ['/admin/dashboard', true],
    ['/admin/tickets', true],
    ['/agent', false],
    ['/agent/login', false],
    ['/chat', false],
    ['/register', false],
  ])('on %s: %s', async (path, shown) => {
    signIn('admin')
    const { app, visit } = await boot(false)
    await visit(path)
    expect(app.find('button[aria-label="联系客服微信"]').exists()).toBe(shown)
  })
})
