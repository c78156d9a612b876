import { DOMWrapper, flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h, onMounted } from 'vue'
import { createMemoryHistory, createRouter, RouterView, useRoute } from 'vue-router'
import { ApiError } from '@/core/api'
import { OPERATOR_SITE } from '@/core/config'
import { CONSOLE_PAGES, consolePath } from '@/core/consolePages'
import { pageLoad } from '@/core/pageLoad'
import { deferred } from '@/testing/deferred'
import { stored } from '@/testing/storage'
import { changePassword, fetchProfile, type PasswordAnswer } from './console/api'
import Layout from './Layout.vue'

vi.mock('./console/api', () => ({ fetchProfile: vi.fn(), changePassword: vi.fn() }))

/** Every mount of a console page, by path: a rebuilt page shows up twice. */
let mounts: string[] = []
const StubPage = defineComponent({
  setup() {
    const route = useRoute()
    onMounted(() => mounts.push(route.path))
    return () => h('p', { class: 'stub-page' }, route.path)
  },
})

const PAGES = CONSOLE_PAGES.map(consolePath)
let wrapper: VueWrapper | null = null

async function open(path = '/admin/dashboard', role = 'admin') {
  localStorage.setItem('cvn_token', 'tok')
  localStorage.setItem('cvn_role', role)
  localStorage.setItem('cvn_nickname', ' wang 经理')
  const router = createRouter({
    history: createMemoryHistory(),
    routes: [
      { path: '/admin/login', component: StubPage },
      {
        path: '/admin',
        component: Layout,
        children: PAGES.map((path) => ({ path, component: StubPage })),
      },
    ],
  })
  await router.push(path)
  wrapper = mount(
    { render: () => h(RouterView) },
    { global: { plugins: [router] }, attachTo: document.body },
  )
  await flushPromises()
  // The dialogs and the toast are teleported to the body, so everything is looked up there.
  const w = new DOMWrapper(document.body)
  const go = async (to: string) => {
    await router.push(to)
    await flushPromises()
  }
  const tabTitles = () => w.findAll('.tr-title').map((tab) => tab.text())
  const button = (name: string) => w.get(`button[aria-label="${name}"]`)
  const click = async (selector: string, text: string) => {
    const found = w.findAll(selector).find((el) => el.text() === text)
    if (!found) throw new Error(`no ${selector} "${text}"`)
    await found.trigger('click')
    await flushPromises()
  }
  const menuEntry = (text: string) => w.findAll('[role="menuitem"]').find((e) => e.text() === text)!
  const tabMenu = () => w.find('.tm-menu')
  const rightClickTab = async (title: string) => {
    const tab = w.findAll('.tr-tab').find((el) => el.find('.tr-title').text() === title)!
    await tab.trigger('contextmenu', { clientX: 100, clientY: 90 })
  }
  const openUserEntry = async (text: string) => {
    await w.get('.um-trigger').trigger('click')
    await click('[role="menuitem"]', text)
  }
  return {
    wrapper: w,
    router,
    here: () => router.currentRoute.value.path,
    go,
    tabTitles,
    button,
    click,
    menuEntry,
    tabMenu,
    rightClickTab,
    openUserEntry,
  }
}

beforeEach(() => {
  mounts = []
  localStorage.clear()
  sessionStorage.clear()
  vi.mocked(fetchProfile).mockReset()
  vi.mocked(changePassword).mockReset()
  vi.spyOn(pageLoad, 'open').mockImplementation(() => undefined)
  vi.spyOn(pageLoad, 'reload').mockImplementation(() => undefined)
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  vi.useRealTimers()
  document.body.innerHTML = ''
})

describe('Layout tabs', () => {
  it('adds a tab per page visited, and its × on the current page moves left', async () => {
    const { go, tabTitles, wrapper, here, button } = await open('/admin/knowledge')
    expect(tabTitles()).toEqual(['数据看板', '知识库'])
    await go('/admin/tickets')
    await go('/admin/knowledge')
    expect(tabTitles()).toEqual(['数据看板', '知识库', '工单管理'])
    expect(wrapper.get('.tb-page').text()).toBe('知识库')
    expect(wrapper.get('.nv-title').text()).toBe('智能客服')
    expect(wrapper.find('button[aria-label="关闭数据看板"]').exists()).toBe(false)

    await wrapper.findAll('.tr-title')[2]!.trigger('click')
    await flushPromises()
    expect(here()).toBe('/admin/tickets')
    expect(wrapper.get('.nv-title').text()).toBe('客户运营')

    await button('关闭工单管理').trigger('click')
    await flushPromises()
    expect(here()).toBe('/admin/knowledge')
    expect(tabTitles()).toEqual(['数据看板', '知识库'])
  })

  it('names a page outside the visible groups by its path, and keeps the active group', async () => {
    const { go, tabTitles, wrapper, click } = await open('/admin/settings')
    await click('.nv-group', '智能')
    expect(wrapper.get('.nv-title').text()).toBe('智能客服')
    expect(mounts).toEqual(['/admin/settings'])

    await go('/admin/tenants')
    expect(tabTitles()).toEqual(['数据看板', '系统设置', 'tenants'])
    expect(wrapper.get('.nv-title').text()).toBe('智能客服')
    expect(wrapper.findAll('.nv-group').map((g) => g.text())).toEqual([
      '概览',
      '智能',
      '运营',
      '系统',
    ])
  })

  it('shows the platform group to the platform operator', async () => {
    const { wrapper, tabTitles } = await open('/admin/tenants', 'superadmin')
    expect(wrapper.findAll('.nv-group')).toHaveLength(5)
    expect(wrapper.get('.nv-title').text()).toBe('平台管理（SaaS）')
    expect(tabTitles()).toEqual(['数据看板', '租户管理'])
  })

  it('"刷新当前" on another tab opens it and then builds it again', async () => {
    const { go, here, rightClickTab, click } = await open('/admin/knowledge')
    await go('/admin/tickets')
    mounts = []
    await rightClickTab('知识库')
    await click('[role="menuitem"]', '刷新当前')
    expect(here()).toBe('/admin/knowledge')
    expect(mounts).toEqual(['/admin/knowledge', '/admin/knowledge'])
  })

  it('"刷新当前页面" rebuilds the current page only', async () => {
    const { button } = await open('/admin/bi')
    mounts = []
    await button('刷新当前页面').trigger('click')
    await flushPromises()
    expect(mounts).toEqual(['/admin/bi'])
  })
})

describe('Layout tab menu', () => {
  it('opens from "标签操作" for the current page and closes on the next click', async () => {
    const { go, button, tabMenu, wrapper, menuEntry } = await open('/admin/knowledge')
    await go('/admin/tickets')
    await button('标签操作').trigger('click')
    expect(tabMenu().exists()).toBe(true)
    expect(menuEntry('关闭右侧').attributes('aria-disabled')).toBe('true')
    expect(menuEntry('关闭左侧').attributes('aria-disabled')).toBeUndefined()

    // Clicks inside the menu do not reach the document.
    await tabMenu().trigger('click')
    expect(tabMenu().exists()).toBe(true)
    await wrapper.get('.cl-content').trigger('click')
    expect(tabMenu().exists()).toBe(false)

    await button('标签操作').trigger('click')
    window.dispatchEvent(new Event('resize'))
    await flushPromises()
    expect(tabMenu().exists()).toBe(false)
  })

  it('on the home tab, disabled entries only close the menu; "关闭其他" goes home', async () => {
    const { go, here, rightClickTab, click, menuEntry, tabMenu, tabTitles } =
      await open('/admin/knowledge')
    await go('/admin/tickets')
    await rightClickTab('数据看板')
    expect(tabMenu().attributes('style')).toContain('left: 100px; top: 90px')
    expect(menuEntry('关闭当前').attributes('aria-disabled')).toBe('true')
    expect(menuEntry('关闭左侧').attributes('aria-disabled')).toBe('true')

    await click('[role="menuitem"]', '关闭当前')
    expect(tabMenu().exists()).toBe(false)
    expect(tabTitles()).toEqual(['数据看板', '知识库', '工单管理'])

    await rightClickTab('数据看板')
    await click('[role="menuitem"]', '关闭其他')
    expect(tabTitles()).toEqual(['数据看板'])
    expect(here()).toBe('/admin/dashboard')
  })

  it('"关闭左侧" keeps the current page when it is not among them', async () => {
    const { go, here, rightClickTab, click, tabTitles } = await open('/admin/knowledge')
    await go('/admin/intents')
    await go('/admin/tickets')
    await rightClickTab('意图识别')
    await click('[role="menuitem"]', '关闭左侧')
    expect(tabTitles()).toEqual(['数据看板', '意图识别', '工单管理'])
    expect(here()).toBe('/admin/tickets')
  })
})

describe('Layout password dialog', () => {
  async function openPasswordDialog() {
    const page = await open()
    await page.openUserEntry('修改密码')
    const field = (placeholder: string) => page.wrapper.get(`input[placeholder="${placeholder}"]`)
    const fill = async (old: string, next: string, again: string) => {
      await field('请输入当前密码').setValue(old)
      await field('至少 6 位').setValue(next)
      await field('再次输入新密码').setValue(again)
    }
    const error = () => page.wrapper.find('[role="alert"]')
    const submit = () => page.wrapper.get('.wd-foot .btn-primary')
    return { ...page, field, fill, error, submit }
  }

  it.each([
    ['', 'secret6', 'secret6', '请输入原密码'],
    ['old-pass', '12345', '12345', '新密码至少 6 位'],
    ['old-pass', 'secret6', 'secret7', '两次输入的新密码不一致'],
  ])('old %j, new %j, again %j is refused with %j', async (old, next, again, message) => {
    const { fill, field, error } = await openPasswordDialog()
    await fill(old, next, again)
    await field('再次输入新密码').trigger('keydown', { key: 'Enter' })
    await flushPromises()
    expect(error().text()).toBe(message)
    expect(changePassword).not.toHaveBeenCalled()
  })

  it('is busy while the request runs, then shows the server error and keeps the fields', async () => {
    const pending = deferred<PasswordAnswer>()
    vi.mocked(changePassword).mockReturnValue(pending.promise)
    const { fill, submit, error, field } = await openPasswordDialog()
    await fill('wrong-old', 'secret6', 'secret6')
    await submit().trigger('click')
    expect(changePassword).toHaveBeenCalledExactlyOnceWith('wrong-old', 'secret6')
    expect(submit().text()).toBe('提交中…')
    expect(submit().attributes('disabled')).toBeDefined()

    pending.reject(new ApiError('原密码错误', 400))
    await flushPromises()
    expect(error().text()).toBe('原密码错误')
    expect(submit().text()).toBe('确认修改')
    expect((field('请输入当前密码').element as HTMLInputElement).value).toBe('wrong-old')
    expect((field('至少 6 位').element as HTMLInputElement).value).toBe('secret6')
  })

  it('on success shows the toast and signs out 1200 ms later', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    vi.mocked(changePassword).mockResolvedValue({ ok: true, token: 'new-token' })
    localStorage.setItem('cvn_lang', 'en')
    const { fill, submit, wrapper } = await openPasswordDialog()
    await fill('old-pass', 'secret6', 'secret6')
    await submit().trigger('click')
    await flushPromises()
    expect(wrapper.find('[role="dialog"]').exists()).toBe(false)
    expect(document.querySelector('.toast')?.textContent).toBe('密码修改成功，请使用新密码重新登录')

    await vi.advanceTimersByTimeAsync(1199)
    expect(pageLoad.open).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(1)
    expect(pageLoad.open).toHaveBeenCalledExactlyOnceWith('/admin/login')
    expect(stored()).toEqual({ cvn_lang: 'en' })
  })

  it('opens empty again after being cancelled', async () => {
    const { fill, click, field, openUserEntry, error } = await openPasswordDialog()
    await fill('x', '1', '2')
    await click('.wd-foot button', '确认修改')
    await click('.wd-foot button', '取消')
    await openUserEntry('修改密码')
    expect((field('请输入当前密码').element as HTMLInputElement).value).toBe('')
    expect(error().exists()).toBe(false)
  })
})

describe('Layout user menu', () => {
  const rows = (wrapper: DOMWrapper<Element>) =>
    wrapper.findAll('.pd-row').map((row) => [row.get('dt').text(), row.get('dd').text()])

  it('shows the profile, and its role name in the menu once loaded', async () => {
    vi.mocked(fetchProfile).mockResolvedValue({
      id: 7,
      username: 'boss',
      nickname: '王经理',
      role_name: '企业管理员',
      company_name: '示例科技',
      company_status: 'disabled',
      last_login: '',
      created_at: '2026-01-02T03:04:05Z',
    })
    const { wrapper, openUserEntry, click } = await open()
    expect(wrapper.get('.um-avatar').text()).toBe('W')
    await wrapper.get('.um-trigger').trigger('click')
    expect(wrapper.get('.um-role').text()).toBe('—')
    await click('[role="menuitem"]', '用户信息')
    expect(wrapper.get('.pd-name').text()).toBe('王经理')
    expect(wrapper.get('.pd-role').text()).toBe('企业管理员')
    expect(rows(wrapper)).toEqual([
      ['登录账号', 'boss'],
      ['所属企业', '示例科技'],
      ['企业状态', '已停用'],
      ['账号 ID', '#7'],
      ['最近登录', '—'],
      ['注册日期', '2026-01-02T03:04:05Z'],
    ])
    await click('.wd-foot button', '关闭')
    expect(wrapper.find('[role="dialog"]').exists()).toBe(false)
    await openUserEntry('修改密码')
    await click('.wd-foot button', '取消')
    await wrapper.get('.um-trigger').trigger('click')
    expect(wrapper.get('.um-role').text()).toBe('企业管理员')
  })

  it('opens the dialog with fallbacks when the profile cannot be loaded', async () => {
    vi.mocked(fetchProfile).mockRejectedValue(new ApiError('请求失败', 500))
    const { wrapper, openUserEntry } = await open()
    await openUserEntry('用户信息')
    expect(wrapper.get('.pd-name').text()).toBe('wang 经理')
    expect(wrapper.get('.pd-role').text()).toBe('—')
    expect(rows(wrapper)).toEqual([
      ['登录账号', '—'],
      ['所属企业', '—'],
      ['企业状态', '正常'],
      ['账号 ID', '—'],
      ['最近登录', '—'],
      ['注册日期', '—'],
    ])
  })

  it('closes on the next click anywhere', async () => {
    const { wrapper } = await open()
    await wrapper.get('.um-trigger').trigger('click')
    expect(wrapper.find('.um-menu').exists()).toBe(true)
    document.body.click()
    await flushPromises()
    expect(wrapper.find('.um-menu').exists()).toBe(false)
  })

  it.each([
    ['the stored home address', 'https://home.example.com', 'https://home.example.com'],
    ["the operator's site", null, OPERATOR_SITE],
  ])('"返回官网" opens %s', async (_, home, expected) => {
    const opened = vi.spyOn(window, 'open').mockReturnValue(null)
    const { openUserEntry } = await open()
    if (home) localStorage.setItem('cvn_home_url', home)
    await openUserEntry('返回官网')
    expect(opened).toHaveBeenCalledExactlyOnceWith(expected, '_blank', 'noopener')
  })

  it('"退出登录" removes the sign-in and loads the login page', async () => {
    localStorage.setItem('cvn_desktop_api', 'https://kefu.example.com')
    const { openUserEntry } = await open()
    await openUserEntry('退出登录')
    expect(stored()).toEqual({ cvn_desktop_api: 'https://kefu.example.com' })
    expect(pageLoad.open).toHaveBeenCalledExactlyOnceWith('/admin/login')
  })
})

describe('Layout "清除缓存"', () => {
  const SIGNED_IN = {
    cvn_token: 'tok',
    cvn_role: 'admin',
    cvn_nickname: ' wang 经理',
    cvn_desktop_api: 'https://kefu.example.com',
  }

  it('when confirmed keeps the sign-in, clears the rest and reloads without waiting', async () => {
    const question = vi.spyOn(window, 'confirm').mockReturnValue(true)
    // Cache Storage that never answers: the reload must not wait for it.
    const cacheStorage = { keys: vi.fn(() => new Promise<string[]>(() => {})), delete: vi.fn() }
    vi.stubGlobal('caches', cacheStorage)
    const { openUserEntry } = await open()
    localStorage.setItem('cvn_desktop_api', SIGNED_IN.cvn_desktop_api)
    localStorage.setItem('cvn_home_url', 'https://home.example.com')
    localStorage.setItem('other-script', 'x')
    sessionStorage.setItem('draft', 'y')

    await openUserEntry('清除缓存')
    expect(question).toHaveBeenCalledExactlyOnceWith(
      '将清除本机浏览缓存并刷新页面（含各页面历史缓存数据，登录状态保留）。确认清除？',
    )
    expect(stored()).toEqual(SIGNED_IN)
    expect(sessionStorage.length).toBe(0)
    expect(cacheStorage.keys).toHaveBeenCalled()
    expect(pageLoad.reload).toHaveBeenCalledOnce()
  })

  it('ignores a failing Cache Storage', async () => {
    vi.spyOn(window, 'confirm').mockReturnValue(true)
    vi.stubGlobal('caches', { keys: () => Promise.reject(new Error('denied')) })
    const { openUserEntry } = await open()
    await openUserEntry('清除缓存')
    expect(pageLoad.reload).toHaveBeenCalledOnce()
  })

  it('when declined changes nothing', async () => {
    vi.spyOn(window, 'confirm').mockReturnValue(false)
    const { openUserEntry } = await open()
    localStorage.setItem('cvn_home_url', 'https://home.example.com')
    await openUserEntry('清除缓存')
    expect(stored()).toMatchObject({ cvn_home_url: 'https://home.example.com' })
    expect(pageLoad.reload).not.toHaveBeenCalled()
  })
})
