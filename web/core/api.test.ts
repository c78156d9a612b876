import { AxiosError, AxiosHeaders, type AxiosAdapter, type InternalAxiosRequestConfig } from 'axios'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { ApiError } from './api'

/** Evaluates the client afresh (its base address is fixed at load), in the desktop program or not. */
async function loadApi(desktop = false) {
  if (desktop) window.__SHELL_BRIDGE__ = { invoke: vi.fn(() => Promise.resolve(null)) }
  vi.resetModules()
  const { api, ApiError } = await import('./api')
  // The module re-imported its own seam; watch that one.
  const { pageLoad } = await import('./pageLoad')
  const open = vi.spyOn(pageLoad, 'open').mockImplementation(() => undefined)
  return { api, open, ApiError }
}

/** A backend that answers every request with `status` and `data`, like axios' own adapters do. */
function backend(status: number, data: unknown) {
  const seen: InternalAxiosRequestConfig[] = []
  const adapter: AxiosAdapter = async (config) => {
    seen.push(config)
    const response = { data, status, statusText: '', headers: new AxiosHeaders(), config }
    if (config.validateStatus?.(status) ?? true) return response
    const code = status < 500 ? AxiosError.ERR_BAD_REQUEST : AxiosError.ERR_BAD_RESPONSE
    throw new AxiosError(`Request failed with status code ${status}`, code, config, {}, response)
  }
  return { adapter, seen }
}

/** A request that gets no answer at all. */
function unanswered(message: string, code: string): AxiosAdapter {
  return async (config) => {
    throw new AxiosError(message, code, config, {})
  }
}

async function rejection(sent: Promise<unknown>): Promise<ApiError> {
  return sent.then(
    () => expect.unreachable('the request should have failed'),
    (error: ApiError) => error,
  )
}

beforeEach(() => {
  localStorage.clear()
  window.history.replaceState(null, '', '/')
})
afterEach(() => {
  delete window.__SHELL_BRIDGE__
})

describe('requests', () => {
  it.each([
    ['browser', false, null, '/api'],
    ['desktop, nothing stored', true, null, 'BUILT_IN/api'],
    [
      'desktop, address stored',
      true,
      'https://kefu.example.com:8443/cs',
      'https://kefu.example.com:8443/cs/api',
    ],
  ])('%s: /login goes to %s', async (_case, desktop, stored, base) => {
    if (stored) localStorage.setItem('cvn_desktop_api', stored)
    const { api } = await loadApi(desktop)
    const { DEFAULT_API_BASE } = await import('./config')
    const { adapter, seen } = backend(200, {})
    await api.post('/login', { username: 'u' }, { adapter })
    expect(seen[0]?.baseURL).toBe(base.replace('BUILT_IN', DEFAULT_API_BASE))
    expect(seen[0]?.url).toBe('/login')
    expect(seen[0]?.timeout).toBe(15_000)
  })

  it('keeps the base address of its page load when the stored one changes', async () => {
    localStorage.setItem('cvn_desktop_api', 'https://a.example.com')
    const { api } = await loadApi(true)
    localStorage.setItem('cvn_desktop_api', 'https://b.example.com')
    const { adapter, seen } = backend(200, {})
    await api.get('/agent/sessions', { adapter })
    expect(seen[0]?.baseURL).toBe('https://a.example.com/api')
  })

  it('resolves with the answer body itself', async () => {
    const { api } = await loadApi()
    const answer = { token: 't', role: 'agent', nickname: '小王' }
    await expect(
      api.post('/login', {}, { adapter: backend(200, answer).adapter }),
    ).resolves.toEqual(answer)
  })

  it('sends the token stored at the moment of each request', async () => {
    const { api } = await loadApi()
    const { adapter, seen } = backend(200, {})
    await api.get('/a', { adapter })
    localStorage.setItem('cvn_token', 'first')
    await api.get('/b', { adapter })
    localStorage.setItem('cvn_token', 'second')
    await api.put('/c', {}, { adapter })
    localStorage.setItem('cvn_token', '')
    await api.delete('/d', { adapter })
    expect(seen.map((config) => config.headers.get('Authorization') ?? null)).toEqual([
      null,
      'Bearer first',
      'Bearer second',
      null,
    ])
  })
})

describe('failures', () => {
  it.each<[string, string, number | undefined, AxiosAdapter]>([
    ['detail text', '账号或密码错误', 400, backend(400, { detail: '账号或密码错误' }).adapter],
    [
      'detail list (validation errors)',
      '请求失败',
      422,
      backend(422, { detail: [{ loc: ['body', 'username'], msg: 'field required' }] }).adapter,
    ],
    ['detail object', '请求失败', 400, backend(400, { detail: { code: 7 } }).adapter],
    [
      'empty detail',
      'Request failed with status code 500',
      500,
      backend(500, { detail: '' }).adapter,
    ],
    ['no detail', 'Request failed with status code 500', 500, backend(500, {}).adapter],
    [
      'HTML body',
      'Request failed with status code 502',
      502,
      backend(502, '<html>…</html>').adapter,
    ],
    ['no body', 'Request failed with status code 404', 404, backend(404, null).adapter],
    [
      'time-out',
      'timeout of 15000ms exceeded',
      undefined,
      unanswered('timeout of 15000ms exceeded', 'ECONNABORTED'),
    ],
    ['network failure', 'Network Error', undefined, unanswered('Network Error', 'ERR_NETWORK')],
    ['no message at all', '请求失败', undefined, unanswered('', 'ERR_NETWORK')],
  ])('%s rejects with "%s"', async (_case, message, status, adapter) => {
    const { api, open, ApiError } = await loadApi()
    const error = await rejection(api.get('/knowledge', { adapter }))
    expect(error).toBeInstanceOf(ApiError)
    expect([error.message, error.status]).toEqual([message, status])
    expect(open).not.toHaveBeenCalled()
  })

  it.each([
    ['/admin/knowledge', '/admin/login'],
    ['/admin', '/admin/login'],
    ['/admin/login', '/admin/login'],
    ['/agent', '/agent/login'],
    ['/agent/login', '/agent/login'],
    ['/chat', '/agent/login'],
  ])('a 401 on %s signs out and loads %s', async (path, login) => {
    window.history.replaceState(null, '', `${path}?tab=2`)
    localStorage.setItem('cvn_token', 'stale')
    localStorage.setItem('cvn_role', 'admin')
    localStorage.setItem('cvn_nickname', '王经理')
    localStorage.setItem('cvn_desktop_api', 'https://kefu.example.com')
    const { api, open } = await loadApi()

    const caught = vi.fn()
    await api
      .get('/billing/usage', { adapter: backend(401, { detail: '登录已过期' }).adapter })
      .catch(caught)

    expect(open).toHaveBeenCalledExactlyOnceWith(login)
    expect(caught).toHaveBeenCalledExactlyOnceWith(
      expect.objectContaining({ message: '登录已过期' }),
    )
    expect({ ...localStorage }).toEqual({
      cvn_nickname: '王经理',
      cvn_desktop_api: 'https://kefu.example.com',
    })
  })

  it('opens the login page before the caller hears of the failure', async () => {
    window.history.replaceState(null, '', '/agent')
    const { api, open } = await loadApi()
    const order: string[] = []
    open.mockImplementation(() => order.push('page load'))
    await api
      .post('/login', {}, { adapter: backend(401, {}).adapter })
      .catch(() => order.push('caller'))
    expect(order).toEqual(['page load', 'caller'])
  })
})
