import { flushPromises, mount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { ApiError } from '@/core/api'
import Tickets from './Tickets.vue'
import * as api from './tickets/api'
import type { TicketDetail, TicketRecord } from './tickets/api'

vi.mock('./tickets/api', () => ({
  fetchTickets: vi.fn(),
  createTicket: vi.fn(),
  fetchTicket: vi.fn(),
  moveTicket: vi.fn(),
}))
const mocked = vi.mocked(api)

const ticket = (id: number, fields: Partial<TicketRecord> = {}): TicketRecord => ({
  id,
  title: `工单${id}`,
  content: '',
  customer_name: '',
  customer_phone: '',
  priority: 'normal',
  status: 'open',
  assignee_name: '',
  sla_due_at: '',
  sla_overdue: false,
  session_id: '',
  created_at: '2026-12-15T09:30:00+08:00',
  ...fields,
})

let alerts: string[]
let promptAnswer: string | null

beforeEach(() => {
  for (const fn of Object.values(mocked)) fn.mockReset()
  alerts = []
  promptAnswer = null
  vi.spyOn(window, 'alert').mockImplementation((text) => void alerts.push(String(text)))
  vi.spyOn(window, 'prompt').mockImplementation(() => promptAnswer)
})
afterEach(() => {
  vi.restoreAllMocks()
  document.body.innerHTML = ''
})

async function open(list: TicketRecord[]) {
  mocked.fetchTickets.mockResolvedValue(list)
  const wrapper = mount(Tickets, { attachTo: document.body })
  await flushPromises()
  const row = (id: number) => wrapper.findAll('tbody tr').find((r) => r.text().includes(`#${id}`))!
  const buttonsOf = (id: number) =>
    row(id)
      .findAll('button')
      .map((b) => b.text())
  const figures = () => wrapper.findAll('.fc-value').map((f) => Number(f.text()))
  const dialog = () => document.querySelector<HTMLElement>('[role="dialog"]')
  const dialogButton = (text: string) =>
    [...(dialog()?.querySelectorAll<HTMLButtonElement>('button') ?? [])].find(
      (b) => b.textContent?.trim() === text,
    )!
  return { wrapper, row, buttonsOf, figures, dialog, dialogButton }
}

describe('Tickets table', () => {
  it('counts the loaded tickets and reloads with the chosen filter', async () => {
    const { wrapper, figures } = await open([
      ticket(1),
      ticket(2, { status: 'processing', sla_overdue: true }),
      ticket(3, { status: 'closed' }),
    ])
    expect(figures()).toEqual([3, 1, 1, 1])
    expect(mocked.fetchTickets).toHaveBeenLastCalledWith({ q: '', status: '', priority: '' })

    mocked.fetchTickets.mockResolvedValue([ticket(1)])
    await wrapper.get('select[aria-label="状态"]').setValue('open')
    await flushPromises()
    expect(mocked.fetchTickets).toHaveBeenLastCalledWith({ q: '', status: 'open', priority: '' })
    expect(figures()).toEqual([1, 1, 0, 0])
  })

  it('shows each row by its state: buttons, SLA, customer and session', async () => {
    const { row, buttonsOf } = await open([
      ticket(1, {
        sla_due_at: '2026-12-16T09:30:00+08:00',
        customer_name: '张三',
        customer_phone: '138',
      }),
      ticket(2, {
        status: 'processing',
        sla_due_at: '2026-12-01T09:30:00+08:00',
        sla_overdue: true,
      }),
      ticket(3, { status: 'resolved', session_id: 'abcdefghijklmnop' }),
      ticket(4, { status: 'closed' }),
    ])
    expect(buttonsOf(1)).toEqual(['详情', '受理', '关闭'])
    expect(buttonsOf(2)).toEqual(['详情', '解决', '关闭'])
    expect(buttonsOf(3)).toEqual(['详情', '关闭'])
    expect(buttonsOf(4)).toEqual(['详情', '重开'])
    const cells = (id: number) =>
      row(id)
        .findAll('td')
        .map((c) => c.text())
    expect(cells(1)[6]).toBe('12-16 09:30')
    expect(cells(2)[6]).toBe('已超时')
    expect(cells(3)[6]).toBe('—')
    expect(cells(1)[2]).toBe('张张三138')
    expect(cells(3)[2]).toBe('客-')
    expect(cells(3)[1]).toBe('工单3 会话 abcdefghij')
    expect(cells(1)[7]).toBe('2026-12-15 09:30')
  })

  it('shows one row across the table when there are no tickets', async () => {
    const { wrapper } = await open([])
    const cell = wrapper.get('tbody td')
    expect(cell.attributes('colspan')).toBe('9')
    expect(cell.text()).toBe('暂无工单，点击「新建工单」创建')
  })

  it('moves a ticket from its row even when the note question is cancelled', async () => {
    const { row } = await open([ticket(5)])
    await row(5).findAll('button')[1]!.trigger('click')
    await flushPromises()
    expect(window.prompt).toHaveBeenCalledWith('流转到「处理中」，备注（可留空）：')
    expect(mocked.moveTicket).toHaveBeenCalledWith(5, 'processing', '')
    expect(mocked.fetchTickets).toHaveBeenCalledTimes(2)

    promptAnswer = '客户已回电'
    mocked.moveTicket.mockRejectedValue(new ApiError('工单不能从「待处理」流转到「待处理」'))
    await row(5).findAll('button')[2]!.trigger('click')
    await flushPromises()
    expect(mocked.moveTicket).toHaveBeenLastCalledWith(5, 'closed', '客户已回电')
    expect(alerts).toEqual(['工单不能从「待处理」流转到「待处理」'])
  })
})

describe('Tickets dialogs', () => {
  it('creates a ticket: 创建 waits for a real title, a failure keeps the dialog', async () => {
    const { wrapper, dialog, dialogButton } = await open([])
    await wrapper.get('.tk-new').trigger('click')
    const title = dialog()!.querySelector<HTMLInputElement>(
      'input[placeholder="工单标题（必填）"]',
    )!
    title.value = '   '
    title.dispatchEvent(new Event('input'))
    await flushPromises()
    expect(dialogButton('创建').disabled).toBe(true)

    title.value = '退款未到账'
    title.dispatchEvent(new Event('input'))
    await flushPromises()
    mocked.createTicket.mockRejectedValueOnce(new ApiError('关联会话不存在'))
    dialogButton('创建').click()
    await flushPromises()
    expect(alerts).toEqual(['关联会话不存在'])
    expect(dialog()).not.toBeNull()

    dialogButton('创建').click()
    await flushPromises()
    expect(mocked.createTicket).toHaveBeenLastCalledWith({
      title: '退款未到账',
      content: '',
      customer_name: '',
      customer_phone: '',
      priority: 'normal',
      session_id: '',
    })
    expect(dialog()).toBeNull()
    expect(mocked.fetchTickets).toHaveBeenCalledTimes(2)
  })

  it('shows the detail with its history and moves the ticket to the chosen state', async () => {
    const record = ticket(8, { sla_due_at: '2026-12-01T10:00:00+08:00', sla_overdue: true })
    const detail: TicketDetail = {
      ...record,
      logs: [
        {
          id: 1,
          action: 'create',
          operator_name: '王经理',
          created_at: '2026-12-15T09:30:00+08:00',
          note: '',
        },
        {
          id: 2,
          action: 'escalate',
          operator_name: '李主管',
          created_at: '2026-12-15T10:05:00+08:00',
          note: '加急',
        },
      ],
    }
    mocked.fetchTicket.mockResolvedValue(detail)
    const { row, dialog, dialogButton } = await open([record])
    await row(8).find('a').trigger('click')
    await flushPromises()
    const text = dialog()!.textContent!
    expect(text).toContain('工单 #8')
    expect(text).toContain('2026-12-01 10:00（已超时）')
    expect(text).toContain('（无描述）')
    const logs = [...dialog()!.querySelectorAll('li')].map((li) =>
      [...li.children].map((part) => part.textContent!.trim()),
    )
    expect(logs).toEqual([
      ['创建', '王经理', '12-15 09:30'],
      ['escalate', '李主管', '12-15 10:05', '— 加急'],
    ])
    expect(dialog()!.querySelector('select')!.value).toBe('processing')

    const select = dialog()!.querySelector('select')!
    select.value = 'closed'
    select.dispatchEvent(new Event('change'))
    const note = dialog()!.querySelector<HTMLInputElement>('input[placeholder="流转备注（留痕）"]')!
    note.value = '重复工单'
    note.dispatchEvent(new Event('input'))
    await flushPromises()
    dialogButton('提交流转').click()
    await flushPromises()
    expect(mocked.moveTicket).toHaveBeenCalledWith(8, 'closed', '重复工单')
    expect(dialog()).toBeNull()
  })

  it('says 暂无记录 for a ticket without history, and shows nothing when the detail fails', async () => {
    const { row, dialog } = await open([ticket(9, { status: 'closed' })])
    mocked.fetchTicket.mockRejectedValueOnce(new ApiError('工单不存在'))
    await row(9).find('a').trigger('click')
    await flushPromises()
    expect(dialog()).toBeNull()
    expect(alerts).toEqual([])

    mocked.fetchTicket.mockResolvedValue({ ...ticket(9, { status: 'closed' }), logs: [] })
    await row(9).find('a').trigger('click')
    await flushPromises()
    expect(dialog()!.textContent).toContain('暂无记录')
    expect(dialog()!.querySelector('select')!.value).toBe('resolved')
  })
})
