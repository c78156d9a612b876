import { flushPromises } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { deferred } from '@/testing/deferred'
import { stored } from '@/testing/storage'
import AdminLogin from './AdminLogin.vue'
import { fetchUsage, login, type LoginAnswer, type UsageAnswer } from './login/api'
import { mountAt } from './login/testing'

vi.mock('./login/api', () => ({ login: vi.fn(), fetchUsage: vi.fn() }))

/** Opens the page at `url`; a fragment in it is what the browser's address shows. */
async function open(url = '/admin/login') {
  window.history.replaceState(null, '', url)
  const page = await mountAt(AdminLogin, url.split('#')[0]!)
  await flushPromises()
  const { wrapper } = page
  const account = wrapper.get('input[placeholder="管理员账号"]')
  const password = wrapper.get('input[placeholder="密码"]')
  const button = wrapper.get('button.adl-submit')
  const signIn = async (name = 'boss', secret = 'pw') => {
    await account.setValue(name)
    await password.setValue(secret)
    await button.trigger('click')
    await flushPromises()
  }
  const errorText = () => wrapper.find('[role="alert"]').text()
  return { ...page, account, password, button, signIn, errorText }
}

const answer = (role: string, company_status?: string | null): LoginAnswer => ({
  token: 'tok-9',
  role,
  nickname: '王经理',
  company_status,
})

beforeEach(() => {
  localStorage.clear()
  vi.mocked(login).mockReset()
  vi.mocked(fetchUsage).mockReset()
})
afterEach(() => {
  document.body.innerHTML = ''
  window.history.replaceState(null, '', '/')
})

describe('AdminLogin, password sign-in', () => {
  it('refuses an account that is not an administrator and stores nothing', async () => {
    vi.mocked(login).mockResolvedValue(answer('agent'))
    const { signIn, errorText, here } = await open('/admin/login?redirect=/admin/tickets')
    await signIn()
    expect(errorText()).toBe('该账号不是管理员')
    expect(stored()).toEqual({})
    expect(here()).toBe('/admin/login?redirect=/admin/tickets')
  })

  it.each<[string, string | null | undefined, string, string]>([
    ['admin', 'enabled', '', '/admin/dashboard'],
    ['admin', 'enabled', '?redirect=/admin/tickets', '/admin/tickets'],
    ['admin', undefined, '?redirect=/admin/tickets', '/admin/tickets'],
    ['admin', null, '', '/admin/dashboard'],
    ['admin', '', '?redirect=/admin/tickets', '/admin/tickets'],
    ['admin', 'expired', '?redirect=/admin/tickets', '/admin/plan-store'],
    ['admin', 'disabled', '', '/admin/plan-store'],
    ['superadmin', 'expired', '?redirect=/admin/tickets', '/admin/tickets'],
    ['superadmin', 'expired', '', '/admin/dashboard'],
  ])('%s with company_status %j and query %j goes to %s', async (role, status, query, target) => {
    vi.mocked(login).mockResolvedValue(answer(role, status))
    const { signIn, here } = await open(`/admin/login${query}`)
    await signIn(' boss ', ' pw ')
    expect(login).toHaveBeenCalledExactlyOnceWith(' boss ', ' pw ')
    expect(stored()).toEqual({ cvn_token: 'tok-9', cvn_role: role, cvn_nickname: '王经理' })
    expect(here()).toBe(target)
  })

  it('is busy with its own text, then shows the failure', async () => {
    const pending = deferred<LoginAnswer>()
    vi.mocked(login).mockReturnValue(pending.promise)
    const { account, password, button, errorText } = await open()
    await account.setValue('boss')
    await password.setValue('pw')
    await password.trigger('keydown', { key: 'Enter' })
    expect(button.text()).toBe('登录中…')
    expect(button.attributes('disabled')).toBeDefined()

    pending.reject(new Error('账号或密码错误'))
    await flushPromises()
    expect(errorText()).toBe('账号或密码错误')
    expect(button.text()).toBe('登 录')
  })

  it('does nothing on Enter in the account field', async () => {
    vi.mocked(login).mockResolvedValue(answer('admin'))
    const { account } = await open()
    await account.setValue('boss')
    await account.trigger('keydown', { key: 'Enter' })
    await flushPromises()
    expect(login).not.toHaveBeenCalled()
  })
})

describe('AdminLogin, password-less sign-in from the address fragment', () => {
  it.each<[string, string, UsageAnswer, string, string]>([
    [
      'enabled tenant',
      '#token=abc%2B1%3D',
      { role: 'admin', nickname: '王经理', username: 'boss', status: 'enabled' },
      'abc+1=',
      '/admin/dashboard',
    ],
    [
      'other parameters after "&"',
      '#token=t-2&x=1',
      { role: 'admin', nickname: '王经理', username: 'boss', status: 'enabled' },
      't-2',
      '/admin/dashboard',
    ],
    [
      'token not first',
      '#from=site&token=t-3&x=1',
      { role: 'superadmin', nickname: '王经理', status: 'enabled' },
      't-3',
      '/admin/dashboard',
    ],
    [
      'tenant not enabled',
      '#token=t-4',
      { role: 'admin', nickname: '王经理', status: 'expired' },
      't-4',
      '/admin/plan-store',
    ],
  ])('%s: signs in without the form', async (_case, hash, usage, token, target) => {
    let tokenWhenAsked: string | null = null
    vi.mocked(fetchUsage).mockImplementation(async () => {
      tokenWhenAsked = localStorage.getItem('cvn_token')
      return usage
    })
    // The redirect parameter is not used on this path.
    const { here } = await open(`/admin/login?redirect=/admin/tickets${hash}`)

    expect(tokenWhenAsked).toBe(token)
    expect(login).not.toHaveBeenCalled()
    expect(stored()).toEqual({ cvn_token: token, cvn_role: usage.role, cvn_nickname: '王经理' })
    expect(here()).toBe(target)
  })

  it('names the user by the account name when the nickname is empty', async () => {
    vi.mocked(fetchUsage).mockResolvedValue({
      role: 'admin',
      nickname: '',
      username: 'boss',
      status: 'enabled',
    })
    await open('/admin/login#token=t')
    expect(stored()).toMatchObject({ cvn_nickname: 'boss' })
  })

  it.each<[string, string, () => Promise<UsageAnswer>]>([
    ['refused token', '#token=stale&x=1', () => Promise.reject(new Error('登录已过期'))],
    ['agent token', '#token=agent-tok', async () => ({ role: 'agent', status: 'enabled' })],
    ['undecodable token', '#token=%E0%A4%A', async () => ({ role: 'admin', status: 'enabled' })],
  ])('%s: drops the token, clears the fragment and asks for the form', async (_c, hash, usage) => {
    localStorage.setItem('cvn_nickname', '上一位')
    vi.mocked(fetchUsage).mockImplementation(usage)
    const { errorText, here } = await open(`/admin/login?redirect=/admin/tickets${hash}`)

    expect(errorText()).toBe('免密登录失效，请手动登录')
    expect(stored()).toEqual({ cvn_nickname: '上一位' })
    expect(window.location.pathname + window.location.search + window.location.hash).toBe(
      '/admin/login?redirect=/admin/tickets',
    )
    expect(here()).toBe('/admin/login?redirect=/admin/tickets')
  })

  it.each(['', '#', '#token=', '#x=1', '#mytoken=abc'])(
    'fragment %j: nothing happens',
    async (hash) => {
      const { wrapper } = await open(`/admin/login${hash}`)
      expect(fetchUsage).not.toHaveBeenCalled()
      expect(wrapper.find('[role="alert"]').exists()).toBe(false)
      expect(stored()).toEqual({})
    },
  )
})

describe('AdminLogin, website frame', () => {
  it('lists the website in order and keeps only registration inside the program', async () => {
    const { wrapper } = await open()
    const nav = wrapper.get('nav[aria-label="官网导航"]')
    expect(nav.findAll('a').map((a) => a.text())).toEqual([
      '产品服务',
      '核心优势',
      '应用场景',
      '解决方案',
      '定价',
      '开发者中心',
      '客户案例',
      '关于我们',
      '渠道合作',
      '联系我们',
    ])
    const inside = wrapper
      .findAll('a')
      .filter((a) => !a.attributes('href')?.match(/^(https:|mailto:)/))
      .map((a) => [a.text(), a.attributes('href')])
    expect(inside).toEqual([
      ['免费注册', '/register'],
      ['还没有账号？去注册', '/register'],
    ])
  })

  it('opens the folded navigation with "菜单" and closes it when a link is chosen', async () => {
    const { wrapper } = await open()
    const menu = wrapper.get('button[aria-label="菜单"]')
    const nav = wrapper.get('nav[aria-label="官网导航"]')
    expect(menu.attributes('aria-expanded')).toBe('false')
    await menu.trigger('click')
    expect(menu.attributes('aria-expanded')).toBe('true')
    expect(nav.classes()).toContain('adl-links-open')
    // The test document cannot load the website.
    nav.element.addEventListener('click', (event) => event.preventDefault())
    await nav.findAll('a')[3]!.trigger('click')
    expect(menu.attributes('aria-expanded')).toBe('false')
    expect(nav.classes()).not.toContain('adl-links-open')
  })
})
