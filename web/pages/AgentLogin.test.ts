import { flushPromises } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { deferred } from '@/testing/deferred'
import { stored } from '@/testing/storage'
import AgentLogin from './AgentLogin.vue'
import { login, type LoginAnswer } from './login/api'
import { mountAt } from './login/testing'

vi.mock('./login/api', () => ({ login: vi.fn(), fetchUsage: vi.fn() }))

const AGENT: LoginAnswer = { token: 'tok-1', role: 'agent', nickname: '小王' }

async function open(url = '/agent/login') {
  const page = await mountAt(AgentLogin, url)
  const { wrapper } = page
  const account = wrapper.get('input[placeholder="账号"]')
  const password = wrapper.get('input[placeholder="密码"]')
  const button = wrapper.get('button.agl-submit')
  const fill = async (name: string, secret: string) => {
    await account.setValue(name)
    await password.setValue(secret)
  }
  return { ...page, account, password, button, fill }
}

beforeEach(() => {
  localStorage.clear()
  vi.mocked(login).mockReset()
})
afterEach(() => {
  document.body.innerHTML = ''
})

describe('AgentLogin', () => {
  it('shows the card texts and no gear in a browser', async () => {
    const { wrapper, button } = await open()
    expect(wrapper.get('h1').text()).toBe('Corvana · 坐席工作台')
    expect(wrapper.text()).toContain('AI 智能客服 · 人工接待')
    expect(button.text()).toBe('登 录')
    expect(wrapper.find('button[aria-label="桌面端设置（后端地址）"]').exists()).toBe(false)
  })

  it.each([
    ['/agent/login?redirect=/agent', '/agent'],
    ['/agent/login', '/agent'],
    ['/agent/login?redirect=%2Fagent%3Fsession%3D42', '/agent?session=42'],
    ['/agent/login?redirect=/admin/tickets', '/admin/tickets'],
    // Only a path of this site is a place to come back to.
    ['/agent/login?redirect=https://evil.example/', '/agent'],
    ['/agent/login?redirect=//evil.example/', '/agent'],
  ])('%s signs in and goes to %s', async (url, target) => {
    vi.mocked(login).mockResolvedValue(AGENT)
    const { button, fill, here } = await open(url)
    await fill(' wang ', ' secret ')
    await button.trigger('click')
    await flushPromises()

    expect(login).toHaveBeenCalledExactlyOnceWith(' wang ', ' secret ')
    expect(stored()).toEqual({ cvn_token: 'tok-1', cvn_role: 'agent', cvn_nickname: '小王' })
    expect(here()).toBe(target)
  })

  it('lets an administrator through without testing the role', async () => {
    vi.mocked(login).mockResolvedValue({ ...AGENT, role: 'superadmin' })
    const { button, fill, here } = await open('/agent/login?redirect=/agent')
    await fill('root', 'pw')
    await button.trigger('click')
    await flushPromises()
    expect(stored()).toMatchObject({ cvn_role: 'superadmin' })
    expect(here()).toBe('/agent')
  })

  it('is busy while signing in, then shows the failure and keeps the fields', async () => {
    const answer = deferred<LoginAnswer>()
    vi.mocked(login).mockReturnValue(answer.promise)
    const { wrapper, account, password, button, fill, here } = await open()
    await fill('wang', 'wrong')
    await button.trigger('click')

    expect(button.text()).toBe('登录中...')
    expect(button.attributes('disabled')).toBeDefined()
    await password.trigger('keydown', { key: 'Enter' })
    expect(login).toHaveBeenCalledOnce()

    answer.reject(new Error('账号或密码错误'))
    await flushPromises()
    expect(wrapper.get('[role="alert"]').text()).toBe('账号或密码错误')
    expect(button.text()).toBe('登 录')
    expect(button.attributes('disabled')).toBeUndefined()
    expect([
      (account.element as HTMLInputElement).value,
      (password.element as HTMLInputElement).value,
    ]).toEqual(['wang', 'wrong'])
    expect(stored()).toEqual({})
    expect(here()).toBe('/agent/login')
  })

  it('clears the last failure when signing in again', async () => {
    vi.mocked(login).mockRejectedValueOnce(new Error('账号或密码错误'))
    vi.mocked(login).mockReturnValueOnce(new Promise(() => undefined))
    const { wrapper, button, fill } = await open()
    await fill('wang', 'pw')
    await button.trigger('click')
    await flushPromises()
    expect(wrapper.find('[role="alert"]').exists()).toBe(true)
    await button.trigger('click')
    expect(wrapper.find('[role="alert"]').exists()).toBe(false)
  })

  it.each([
    ['password', 1],
    ['account', 0],
  ])('Enter in the %s field signs in %i time(s)', async (which, calls) => {
    vi.mocked(login).mockResolvedValue(AGENT)
    const { account, password, fill } = await open()
    await fill('wang', 'pw')
    await (which === 'password' ? password : account).trigger('keydown', { key: 'Enter' })
    await flushPromises()
    expect(login).toHaveBeenCalledTimes(calls)
  })
})
