import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createMemoryHistory } from 'vue-router'
import { FakeSocket } from '@/testing/fakeSocket'

// The visitor chat starts a session as soon as it is shown; here it never gets an answer.
vi.mock('@/pages/chat/api', async (importOriginal) => ({
  ...(await importOriginal<typeof import('@/pages/chat/api')>()),
  startSession: vi.fn(() => new Promise(() => undefined)),
}))
// The workbench's calls answer nothing; the console pages find nothing.
vi.mock('@/pages/workbench/api')
vi.mock('@/pages/quickReplies/api', () => ({ fetchAllQuickReplies: vi.fn(async () => []) }))
vi.mock('@/pages/tickets/api', () => ({ fetchTickets: vi.fn(async () => []) }))
vi.mock('@/pages/knowledge/api', () => ({
  fetchKnowledge: vi.fn(async () => []),
  fetchMissed: vi.fn(async () => []),
  fetchBotNames: vi.fn(async () => []),
}))
vi.mock('@/pages/knowledge/templates', async (importOriginal) => ({
  ...(await importOriginal<typeof import('@/pages/knowledge/templates')>()),
  fetchCatalogue: vi.fn(async () => ({ builtin: [], market: [], mine: [] })),
}))
vi.mock('@/pages/suggestions/api', () => ({ fetchSuggestions: vi.fn(async () => []) }))

/** Waits for the contact float, which is loaded apart from the pages, to show. */
const floatShown = (app: VueWrapper) =>
  vi.waitFor(() => expect(app.find('button[aria-label="联系客服微信"]').exists()).toBe(true))

const mounted: VueWrapper[] = []

/** A fresh boot (mode flags are fixed when the boot module is evaluated) and router. */
async function boot(desktop: boolean) {
  if (desktop) window.__SHELL_BRIDGE__ = { invoke: vi.fn(() => Promise.resolve(null)) }
  vi.resetModules()
  const { createAppRouter } = await import('./router')
  const { default: App } = await import('./App.vue')
  const router = createAppRouter(createMemoryHistory())
  const app = mount(App, { global: { plugins: [router] } })
  mounted.push(app)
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
  // An earlier test's application would go on reacting to what a later one loads.
  for (const app of mounted.splice(0)) app.unmount()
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
  // Console pages, each inside the frame and under its own heading (a page still to be built is
  // headed by its component name).
  const consolePages: [string, string][] = [
    ['dashboard', 'Dashboard'],
    ['bi', 'BIReport'],
    ['knowledge', '知识库管理'],
    ['template-market', '模板市场'],
    ['agents', 'Agents'],
    ['groups', 'Groups'],
    ['quick-replies', '快捷回复话术库'],
    ['logs', 'Logs'],
    ['sms', 'Sms'],
    ['payments', 'Payments'],
    ['plan-store', 'PlanStore'],
    ['settings', '系统设置'],
    ['tenants', 'Tenants'],
    ['intents', '意图识别'],
    ['transfer-rules', '自动转人工合规'],
    ['channels', 'Channels'],
    ['platforms', 'Platforms'],
    ['orders', 'Orders'],
    ['bots', '机器人路由'],
    ['flows', '对话流程编辑器'],
    ['suggestions', '知识库优化建议'],
    ['tickets', '工单管理'],
    ['openplatform', 'OpenPlatform'],
    ['voice-calls', 'VoiceCalls'],
    ['webhooks', 'Webhooks'],
    ['plans', 'Plans'],
    ['billing', 'Billing'],
    ['usage', 'Usage'],
    ['site', 'SiteCMS'],
  ]

  const heading = (app: { findAll: (s: string) => { text: () => string }[] }) =>
    app.findAll('h1').map((h) => h.text().replace('未实现', '').trim())

  it('/register shows its page', async () => {
    const { app, visit } = await boot(false)
    expect(await visit('/register')).toBe('/register')
    expect(heading(app)).toEqual(['Register'])
  })

  it.each(consolePages)('/admin/%s shows %s in the console frame', async (path, title) => {
    signIn('admin')
    const { app, visit } = await boot(false)
    expect(await visit(`/admin/${path}`)).toBe(`/admin/${path}`)
    expect(app.find('nav[aria-label="控制台导航"]').exists()).toBe(true)
    expect(heading(app)).toEqual([title])
    app.unmount()
  })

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
    await floatShown(app)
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
    // The float is loaded on the first navigation into the console.
    if (shown) await floatShown(app)
    else expect(app.find('button[aria-label="联系客服微信"]').exists()).toBe(false)
  })
})
