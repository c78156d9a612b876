import { describe, expect, it } from 'vitest'
import { buildStartRequest, channelUrl, newClientId, type PageContext } from './session'

const HREF = 'https://shop.example/chat?from=ad'

function page(search: string, extra: Partial<PageContext> = {}): PageContext {
  return {
    href: HREF,
    query: new URLSearchParams(search),
    referrer: '',
    userAgent: 'Mozilla/5.0 (test)',
    ...extra,
  }
}

const MEMORY = { lang: 'zh', clientId: 'c-1', sessionId: null, phone: null }

describe('buildStartRequest', () => {
  it('sends every field, empty where nothing is known', () => {
    expect(buildStartRequest(page(''), MEMORY)).toEqual({
      source: HREF,
      customer_phone: '',
      customer_name: '',
      lang: 'zh',
      client_id: 'c-1',
      session_id: '',
      landing_page: HREF,
      referer: '',
      utm_source: '',
      utm_medium: '',
      utm_campaign: '',
      user_agent: 'Mozilla/5.0 (test)',
    })
  })

  it('takes what the address and the browser give', () => {
    const query =
      'source=h5&customer_name=%E5%BC%A0%E4%B8%89&customer_phone=13900000000&bot_id=7' +
      '&company=12&company_id=99&utm_source=wx&utm_medium=cpc&utm_campaign=618'
    const request = buildStartRequest(page(query, { referrer: 'https://search.example/' }), {
      lang: 'en',
      clientId: 'c-2',
      sessionId: 's-9',
      phone: '13800000000',
    })
    expect(request).toEqual({
      source: 'h5',
      customer_phone: '13900000000',
      customer_name: '张三',
      lang: 'en',
      client_id: 'c-2',
      session_id: 's-9',
      landing_page: HREF,
      referer: 'https://search.example/',
      utm_source: 'wx',
      utm_medium: 'cpc',
      utm_campaign: '618',
      user_agent: 'Mozilla/5.0 (test)',
      bot_id: 7,
      company_id: 12,
    })
  })

  it.each([
    ['', undefined, undefined, null],
    ['company_id=5', undefined, 5, null],
    ['bot_id=&company=', undefined, undefined, null],
    ['bot_id=abc&company=x1', undefined, undefined, null],
    ['bot_id=3', 3, undefined, '13800000000'],
  ])('query %s gives bot %s, company %s', (search, botId, companyId, phone) => {
    const request = buildStartRequest(page(search), { ...MEMORY, phone })
    expect([request.bot_id, request.company_id]).toEqual([botId, companyId])
    expect('bot_id' in request).toBe(botId !== undefined)
    expect('company_id' in request).toBe(companyId !== undefined)
    expect(request.customer_phone).toBe(phone ?? '')
  })
})

describe('newClientId', () => {
  it.each([
    [0.5, 'ck0000000i'],
    [0, 'ck0000000'],
    [0.123456789, 'ck00000004fzzzxjy'],
  ])('random %f gives %s', (random, id) => {
    expect(newClientId(36 ** 7 * 20, () => random)).toBe(id)
  })
})

describe('channelUrl', () => {
  it.each([
    [false, '', 'https:', 'kefu.example:8443', 'wss://kefu.example:8443/api/ws/chat/s-1'],
    [false, '', 'http:', '127.0.0.1:5173', 'ws://127.0.0.1:5173/api/ws/chat/s-1'],
    [true, 'http://10.0.0.2:8000', 'corvana:', 'app', 'ws://10.0.0.2:8000/api/ws/chat/s-1'],
    [true, 'https://kf.example/base', 'corvana:', 'app', 'wss://kf.example/base/api/ws/chat/s-1'],
    [true, 'HTTPS://kf.example', 'corvana:', 'app', 'wss://kf.example/api/ws/chat/s-1'],
  ])('desktop %s, backend %s, page %s//%s → %s', (desktop, apiBase, protocol, host, url) => {
    expect(channelUrl('s-1', { desktop, apiBase, location: { protocol, host } })).toBe(url)
  })

  it('keeps an odd session id inside the path', () => {
    const url = channelUrl('a/b?c#d', {
      desktop: false,
      apiBase: '',
      location: { protocol: 'http:', host: 'h' },
    })
    expect(url).toBe('ws://h/api/ws/chat/a%2Fb%3Fc%23d')
  })
})
