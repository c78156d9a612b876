import { mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { ApiError } from '@/core/api'
import { FakeSocket } from '@/testing/fakeSocket'
import Workbench from '../Workbench.vue'
import type { SessionRecord, SourceTrack } from './api'
import * as contextApi from './contextApi'
import { answerWith, history, mockedApi as api, session } from './testing'

// The context column and the order lookup on the real page, with both API modules faked.

vi.mock('./api')
vi.mock('./contextApi')
vi.mock('@/core/bridge', () => ({ invoke: vi.fn(() => Promise.resolve(null)) }))

const cx = vi.mocked(contextApi)
const pass = (ms = 0) => vi.advanceTimersByTimeAsync(ms)
let wrapper: VueWrapper | null = null
let alerts: string[] = []

const ACTIVE = session('a1', 'active', {
  customer_name: '王女士',
  customer_phone: '13900001111',
  source: 'wechat',
  transferred: true,
  created_at: '2026-08-26T09:30:15Z',
})
const WAITING = session('w1', 'waiting', { customer_name: '访客 5821' })
const CLOSED = session('c1', 'closed', { customer_name: '赵先生' })

const REPLIES = {
  售后: [
    { id: 3, title: '退换货', content: '您好，7 天内可无理由退换。' },
    { id: 4, title: '催发货', content: '已为您催促仓库尽快发出。' },
  ],
  greeting: [{ id: 1, title: '欢迎', content: '您好，很高兴为您服务！' }],
}

const ORDER = {
  order_no: 'CV202608260001',
  platform: 'mock',
  status: 'shipping',
  status_text: '运输中',
  total_amount: 199,
  created_at: '2026-08-26 10:00:00',
  customer_name: '王女士',
  customer_phone: '13900001111',
  items: [
    { name: '保温杯', sku: '白色 500ml', qty: 2, price: 49.5 },
    { name: '杯刷', qty: 1, price: 100 },
  ],
  logistics: {
    company: '顺丰',
    tracking_no: 'SF1234',
    traces: [{ time: '2026-08-26 18:00', desc: '已揽收' }],
  },
}
const UNPAID = { order_no: 'CV202608260002', platform: 'jd', status: 'pending_pay' }

async function openPage(list: SessionRecord[] = [ACTIVE, WAITING, CLOSED]) {
  answerWith(list)
  wrapper = mount(Workbench, { attachTo: document.body })
  await pass()
  FakeSocket.last().open()
  return wrapper
}

/** Opens `record` from its tab with `track` as its source track. */
async function openSession(page: VueWrapper, record: SessionRecord, track: SourceTrack = {}) {
  api.fetchHistory.mockResolvedValueOnce({ ...history(record), track })
  const tab = { waiting: '排队中', active: '进行中', closed: '已结束' }[record.status]!
  await page
    .findAll('.sl-tab')
    .find((t) => t.text().startsWith(tab))!
    .trigger('click')
  await page
    .findAll('.sl-item')
    .find((item) => item.find('.sl-name').text() === record.customer_name)!
    .trigger('click')
  await pass()
}

const column = () => wrapper!.get('aside[aria-label="会话详情"]')
const headings = () =>
  column()
    .findAll('h3')
    .map((h) => h.text())
const rows = () =>
  Object.fromEntries(
    column()
      .findAll('.cx-row')
      .map((r) => [r.get('dt').text(), r.get('dd').text()]),
  )
const dialog = () => document.querySelector<HTMLElement>('[role="dialog"]')

function bodyButton(text: string, within: ParentNode = document.body): HTMLButtonElement {
  const found = Array.from(within.querySelectorAll('button')).find(
    (b) => b.textContent?.trim() === text,
  )
  if (!found) throw new Error(`no button "${text}"`)
  return found
}

async function click(element: HTMLElement) {
  element.click()
  await pass()
}

async function type(placeholder: string, value: string) {
  const field = dialog()!.querySelector<HTMLInputElement>(`input[placeholder="${placeholder}"]`)!
  field.value = value
  field.dispatchEvent(new Event('input'))
  await pass()
}

const fieldValue = (placeholder: string) =>
  dialog()!.querySelector<HTMLInputElement>(`input[placeholder="${placeholder}"]`)!.value
const chips = () =>
  Array.from(dialog()!.querySelectorAll('[aria-label="平台"] button')).map((b) => [
    b.textContent!.trim(),
    b.getAttribute('aria-pressed'),
  ])

beforeEach(() => {
  vi.useFakeTimers()
  localStorage.clear()
  localStorage.setItem('cvn_token', 'tok-1')
  localStorage.setItem('cvn_role', 'agent')
  window.history.replaceState(null, '', '/agent')
  FakeSocket.reset()
  vi.stubGlobal('WebSocket', FakeSocket)
  alerts = []
  vi.spyOn(window, 'alert').mockImplementation((text) => void alerts.push(String(text)))
  for (const fn of Object.values(cx)) if (typeof fn === 'function') vi.mocked(fn).mockReset()
  cx.fetchHandover.mockResolvedValue({ summary: '', prev_agent_name: '' })
  cx.fetchCustomerProfile.mockResolvedValue({})
  cx.fetchQuickReplies.mockResolvedValue(REPLIES)
  cx.recordQuickReplyUse.mockResolvedValue({ content: '' })
  cx.fetchPlatformStatus.mockResolvedValue({ platforms: ['mock'] })
  cx.queryOrders.mockResolvedValue({ items: [] })
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  document.body.innerHTML = ''
  vi.useRealTimers()
})

describe('the column', () => {
  it('shows empty values with no session open', async () => {
    await openPage()
    expect(rows()).toEqual({
      称呼: '-',
      电话: '-',
      来源: '-',
      状态: '-',
      转人工: '-',
      开始时间: '-',
    })
    expect(headings()).toEqual(['客户信息', '会话信息', '快捷回复'])
  })

  it('shows the visitor and the session facts of the open session', async () => {
    const page = await openPage()
    await openSession(page, ACTIVE)
    expect(rows()).toEqual({
      称呼: '王女士',
      电话: '13900001111',
      来源: '公众号',
      状态: '进行中',
      转人工: '是',
      开始时间: '2026-08-26 09:30',
    })
  })

  it.each([
    ['only a UTM medium', false, { utm_medium: 'cpc' }],
    ['a landing page', true, { landing_page: 'https://shop.test/', utm_medium: 'cpc' }],
  ])('with %s in the track shows its section: %s', async (_, shown, track) => {
    const page = await openPage()
    await openSession(page, ACTIVE, track)
    expect(headings().includes('来源轨迹')).toBe(shown)
  })

  it('shows the hand-over summary with its line breaks and who left it', async () => {
    cx.fetchHandover.mockResolvedValue({ summary: '客户要换货\n已登记', prev_agent_name: '小李' })
    const page = await openPage()
    await openSession(page, ACTIVE)
    expect(cx.fetchHandover).toHaveBeenLastCalledWith('a1')
    expect(column().get('.cx-from').text()).toBe('来自 小李')
    expect(column().get('.cx-summary').element.textContent).toBe('客户要换货\n已登记')
  })

  it('lists earlier sessions and tickets with their chips', async () => {
    cx.fetchCustomerProfile.mockResolvedValue({
      history_sessions: [
        {
          session_id: 'old1',
          summary: '咨询物流',
          status: 'closed',
          created_at: '2026-08-01T08:00:00Z',
        },
        { session_id: 'old2', summary: '', status: 'active', created_at: '2026-08-02T09:15:00Z' },
      ],
      tickets: [
        {
          id: 7,
          title: '换货',
          priority: 'high',
          status: 'open',
          created_at: '2026-08-03T10:20:00Z',
        },
        { id: 8, title: '发票', priority: 'urgent', status: 'done', created_at: '' },
      ],
    })
    const page = await openPage()
    await openSession(page, ACTIVE)
    expect(headings()).toContain('历史会话（2）')
    expect(headings()).toContain('关联工单（2）')
    const [sessions, tickets] = column().findAll('.cx-list')
    expect(
      sessions!.findAll('li').map((li) => [li.get('.cx-line').text(), li.get('.tag').classes()]),
    ).toEqual([
      ['咨询物流', ['tag', 'tag-closed']],
      ['（无小结）', ['tag', 'tag-active']],
    ])
    expect(sessions!.get('li .cx-meta').text()).toBe('已结束 2026-08-01 08:00')
    expect(
      tickets!.findAll('li').map((li) => [li.get('.tag').classes(), li.get('.cx-meta').text()]),
    ).toEqual([
      [['tag', 'prio-high'], '#7 · open · 2026-08-03 10:20'],
      [['tag', 'prio-urgent'], '#8 · done · -'],
    ])
  })

  it('follows the open session and drops a late answer for the one before', async () => {
    let late: (value: contextApi.CustomerProfile) => void = () => {}
    cx.fetchCustomerProfile.mockImplementationOnce(() => new Promise((resolve) => (late = resolve)))
    const page = await openPage()
    await openSession(page, ACTIVE)
    await openSession(page, WAITING)
    expect(cx.fetchCustomerProfile.mock.calls).toEqual([['a1'], ['w1']])
    late({ tickets: [{ id: 1, title: '旧工单', priority: 'low', status: 'open' }] })
    await pass()
    expect(headings().some((h) => h.startsWith('关联工单'))).toBe(false)
    expect(rows()['称呼']).toBe('访客 5821')
  })

  it('leaves a section empty when its load fails', async () => {
    cx.fetchHandover.mockRejectedValue(new ApiError('网络错误'))
    cx.fetchCustomerProfile.mockResolvedValue({
      history_sessions: [{ session_id: 'old1', status: 'closed' }],
    })
    const page = await openPage()
    await openSession(page, ACTIVE)
    expect(headings()).toEqual(['客户信息', '会话信息', '快捷回复', '历史会话（1）'])
  })
})

describe('quick replies', () => {
  it('are grouped by category in the order received, with the text as tooltip', async () => {
    await openPage()
    expect(cx.fetchQuickReplies).toHaveBeenCalledTimes(1)
    expect(
      column()
        .findAll('.cx-group')
        .map((g) => [
          g.get('h4').text(),
          g.findAll('button').map((b) => [b.text(), b.attributes('title')]),
        ]),
    ).toEqual([
      [
        '售后',
        [
          ['退换货', '您好，7 天内可无理由退换。'],
          ['催发货', '已为您催促仓库尽快发出。'],
        ],
      ],
      ['greeting', [['欢迎', '您好，很高兴为您服务！']]],
    ])
  })

  it('say so when there are none', async () => {
    cx.fetchQuickReplies.mockResolvedValue({})
    await openPage()
    expect(column().get('.cx-empty').text()).toBe('暂无话术，请联系管理员配置')
  })

  it.each([
    ['waiting', true],
    ['closed', true],
    ['active', false],
  ])('for a %s session are disabled: %s', async (status, disabled) => {
    const page = await openPage()
    await openSession(
      page,
      [ACTIVE, WAITING, CLOSED].find((s) => s.status === status)!,
    )
    const buttons = column().findAll('.cx-reply')
    expect(buttons.map((b) => b.attributes('disabled') !== undefined)).toEqual(
      buttons.map(() => disabled),
    )
  })

  it('replace the input with the text the backend gives and focus it', async () => {
    cx.recordQuickReplyUse.mockResolvedValue({ content: '已为您催促仓库尽快发出。（已计数）' })
    const page = await openPage()
    await openSession(page, ACTIVE)
    const input = page.get<HTMLTextAreaElement>('textarea')
    await input.setValue('半截草稿')
    await click(bodyButton('催发货', column().element))
    expect(cx.recordQuickReplyUse).toHaveBeenCalledWith(4)
    expect(input.element.value).toBe('已为您催促仓库尽快发出。（已计数）')
    expect(document.activeElement).toBe(input.element)
  })

  it('alert a failed use and leave the input alone', async () => {
    cx.recordQuickReplyUse.mockRejectedValue(new ApiError('话术已停用'))
    const page = await openPage()
    await openSession(page, ACTIVE)
    const input = page.get<HTMLTextAreaElement>('textarea')
    await input.setValue('半截草稿')
    await click(bodyButton('欢迎', column().element))
    expect(alerts).toEqual(['话术加载失败：话术已停用'])
    expect(input.element.value).toBe('半截草稿')
  })
})

describe('the order lookup', () => {
  it.each([
    [{ platforms: ['jd', 'mock', 'shopify'] }, '演示', ['京东', '演示', 'shopify']],
    [{ platforms: ['taobao', 'pdd'] }, '淘宝/天猫', ['淘宝/天猫', '拼多多']],
    [{ platforms: [] }, '演示', ['演示']],
    [{}, '演示', ['演示']],
  ])('for the platforms %j chooses %s', async (status, chosen, labels) => {
    cx.fetchPlatformStatus.mockResolvedValue(status)
    await openPage()
    await click(bodyButton('订单查询', column().element))
    expect(chips()).toEqual(labels.map((label) => [label, String(label === chosen)]))
  })

  it('opens from the header with the visitor phone, and queries with only it', async () => {
    const page = await openPage()
    await openSession(page, ACTIVE)
    await click(bodyButton('📦 订单'))
    expect(dialog()!.querySelector('h2')!.textContent).toBe('📦 订单查询')
    expect(fieldValue('客户手机号')).toBe('13900001111')
    const query = bodyButton('查询', dialog()!)
    expect(query.disabled).toBe(false)
    await type('客户手机号', '  ')
    expect(query.disabled).toBe(true)
    await type('订单号（如 CV202608260001）', ' CV202608260001 ')
    await click(query)
    expect(cx.queryOrders).toHaveBeenCalledWith('mock', { order_no: 'CV202608260001', phone: '' })
  })

  it('keeps the chosen platform and the order number between openings, nothing else', async () => {
    cx.fetchPlatformStatus.mockResolvedValue({ platforms: ['mock', 'jd'] })
    cx.queryOrders.mockResolvedValue({ items: [ORDER] })
    const page = await openPage()
    await openSession(page, ACTIVE)
    await click(bodyButton('📦 订单'))
    await click(bodyButton('京东', dialog()!))
    await type('订单号（如 CV202608260001）', 'CV1')
    await type('客户手机号', '13800000000')
    await click(bodyButton('查询', dialog()!))
    expect(cx.queryOrders).toHaveBeenLastCalledWith('jd', { order_no: 'CV1', phone: '13800000000' })
    expect(dialog()!.querySelectorAll('.ol-order')).toHaveLength(1)
    await click(bodyButton('×', dialog()!))
    expect(dialog()).toBeNull()

    await click(bodyButton('📦 订单'))
    expect(chips()).toEqual([
      ['演示', 'false'],
      ['京东', 'true'],
    ])
    expect([fieldValue('订单号（如 CV202608260001）'), fieldValue('客户手机号')]).toEqual([
      'CV1',
      '13900001111',
    ])
    expect(dialog()!.querySelectorAll('.ol-order')).toHaveLength(0)
    await click(bodyButton('×', dialog()!))

    // Without the chosen platform in the list, the first one is taken.
    cx.fetchPlatformStatus.mockResolvedValue({ platforms: ['taobao', 'mock'] })
    await click(bodyButton('📦 订单'))
    expect(chips()).toEqual([
      ['淘宝/天猫', 'true'],
      ['演示', 'false'],
    ])
  })

  it('opens as it was left when the platforms cannot be read', async () => {
    cx.queryOrders.mockResolvedValue({ items: [ORDER] })
    const page = await openPage()
    await openSession(page, ACTIVE)
    await click(bodyButton('📦 订单'))
    await click(bodyButton('查询', dialog()!))
    await click(bodyButton('×', dialog()!))
    cx.fetchPlatformStatus.mockRejectedValue(new ApiError('网络错误'))
    await click(bodyButton('📦 订单'))
    expect(dialog()!.querySelectorAll('.ol-order')).toHaveLength(1)
  })

  it('says what it is doing, and when nothing was found', async () => {
    let answer: (value: { items?: contextApi.OrderRecord[] }) => void = () => {}
    cx.queryOrders.mockImplementation(() => new Promise((resolve) => (answer = resolve)))
    await openPage()
    await click(bodyButton('订单查询', column().element))
    const note = () => dialog()!.querySelector('.ol-note')?.textContent?.trim()
    expect(note()).toBeUndefined()
    await type('客户手机号', '13900001111')
    await click(bodyButton('查询', dialog()!))
    expect(note()).toBe('正在连接 演示 官方接口…')
    expect(bodyButton('查询中…', dialog()!).disabled).toBe(true)
    answer({})
    await pass()
    expect(note()).toBe('未查询到订单，试试其他平台或查询条件')
  })

  it('alerts a failed query with its message alone and leaves the results cleared', async () => {
    cx.queryOrders.mockResolvedValueOnce({ items: [ORDER] })
    await openPage()
    await click(bodyButton('订单查询', column().element))
    await type('客户手机号', '13900001111')
    await click(bodyButton('查询', dialog()!))
    cx.queryOrders.mockRejectedValueOnce(new ApiError('平台接口超时'))
    await click(bodyButton('查询', dialog()!))
    expect(alerts).toEqual(['平台接口超时'])
    expect(dialog()!.querySelectorAll('.ol-order')).toHaveLength(0)
  })

  it('lists orders and shows the selected one with its lines, logistics and refunds', async () => {
    cx.queryOrders.mockResolvedValue({ items: [ORDER, UNPAID] })
    cx.queryRefunds.mockResolvedValue({
      items: [
        { status: '退款中', reason: '不想要了', refund_fee: 49.5, created_at: '2026-08-27 09:00' },
        { status: '已退款', refund_fee: undefined },
      ],
    })
    await openPage()
    await click(bodyButton('订单查询', column().element))
    await type('客户手机号', '13900001111')
    await click(bodyButton('查询', dialog()!))
    const entries = Array.from(dialog()!.querySelectorAll<HTMLElement>('.ol-order'))
    expect(
      entries.map((e) => [
        e.querySelector('.tag')!.className,
        e.querySelector('.ol-meta')!.textContent!.replace(/\s+/g, ' ').trim(),
      ]),
    ).toEqual([
      ['tag tag-active', '演示 · ¥199.00 · 2026-08-26 10:00:00 · 王女士'],
      ['tag tag-waiting', '京东 · ¥0.00 · - · -'],
    ])

    await click(entries[0]!.querySelector<HTMLElement>('.ol-main')!)
    const detail = () => dialog()!.querySelector<HTMLElement>('.ol-detail')!
    const text = (selector: string) =>
      Array.from(detail().querySelectorAll(selector)).map((e) =>
        e.textContent!.replace(/\s+/g, ' ').trim(),
      )
    expect(text('.ol-grid dd')).toEqual(['王女士', '13900001111', '¥199.00', '2026-08-26 10:00:00'])
    expect(text('.ol-lines span')).toEqual([
      '保温杯（白色 500ml） ×2',
      '¥49.50',
      '杯刷 ×1',
      '¥100.00',
    ])
    expect(text('.ol-block-title')).toEqual(['物流轨迹（顺丰 SF1234）'])
    expect(text('.ol-traces span')).toEqual(['2026-08-26 18:00', '已揽收'])

    await click(bodyButton('退款', entries[0]!))
    expect(cx.queryRefunds).toHaveBeenCalledWith('mock', 'CV202608260001')
    expect(text('.ol-refunds li')).toEqual([
      '退款中 不想要了 · ¥49.50（2026-08-27 09:00）',
      '已退款 - · ¥0.00',
    ])

    // Another order: its own logistics (none) and no refunds.
    await click(entries[1]!.querySelector<HTMLElement>('.ol-main')!)
    expect(text('.ol-block-title')).toEqual([])
    await click(bodyButton('关闭', detail()))
    expect(dialog()!.querySelector('.ol-detail')).toBeNull()
  })

  it('loads detail and logistics on the entry platform, keeping things on failure', async () => {
    cx.queryOrders.mockResolvedValue({ items: [UNPAID] })
    cx.fetchOrder.mockResolvedValue({ ...UNPAID, total_amount: 88, customer_name: '李先生' })
    cx.fetchLogistics.mockResolvedValue({ company: '', traces: [{ time: '08:00', desc: '出库' }] })
    await openPage()
    await click(bodyButton('订单查询', column().element))
    await type('订单号（如 CV202608260001）', 'CV202608260002')
    await click(bodyButton('查询', dialog()!))
    const entry = dialog()!.querySelector<HTMLElement>('.ol-order')!
    await click(bodyButton('详情', entry))
    expect(cx.fetchOrder).toHaveBeenCalledWith('jd', 'CV202608260002')
    const detail = dialog()!.querySelector<HTMLElement>('.ol-detail')!
    expect(detail.querySelector('.ol-grid')!.textContent).toContain('¥88.00')
    await click(bodyButton('物流', entry))
    expect(cx.fetchLogistics).toHaveBeenCalledWith('jd', 'CV202608260002')
    expect(detail.querySelector('.ol-block-title')!.textContent!.trim()).toBe('物流轨迹')

    cx.fetchLogistics.mockRejectedValue(new ApiError('物流接口不可用'))
    await click(bodyButton('物流', entry))
    expect(alerts).toEqual(['物流接口不可用'])
    expect(detail.querySelector('.ol-traces')!.textContent).toContain('出库')
  })
})
