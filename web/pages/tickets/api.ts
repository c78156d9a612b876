/** The console's calls on tickets, and the records they exchange. */
import { api } from '@/core/api'

export type TicketStatus = 'open' | 'processing' | 'resolved' | 'closed'
export type TicketPriority = 'low' | 'normal' | 'high' | 'urgent'

export interface TicketRecord {
  id: number
  title: string
  content: string
  customer_name: string
  customer_phone: string
  /** One of `TicketPriority`; another value is shown as it is. */
  priority: string
  /** One of `TicketStatus`; another value is shown as it is. */
  status: string
  assignee_name: string
  /** ISO 8601; empty when the ticket has no deadline. */
  sla_due_at: string
  sla_overdue: boolean
  session_id: string
  created_at: string
}

export interface TicketLog {
  id: number
  /** `create`, `update`, `assign`, `resolve`, `close`, `reopen`, or another value shown as it is. */
  action: string
  operator_name: string
  created_at: string
  note: string
}

export interface TicketDetail extends TicketRecord {
  logs: TicketLog[]
}

export interface TicketFilters {
  q: string
  status: string
  priority: string
}

export interface NewTicket {
  title: string
  content: string
  customer_name: string
  customer_phone: string
  priority: TicketPriority
  session_id: string
}

/** The tickets matching the filters; a filter left empty is not sent. */
export async function fetchTickets(filters: TicketFilters): Promise<TicketRecord[]> {
  const params = Object.fromEntries(Object.entries(filters).filter(([, value]) => value !== ''))
  const answer = await api.get<{ items?: TicketRecord[] }>('/tickets', { params })
  return answer?.items ?? []
}

export const createTicket = (ticket: NewTicket) => api.post('/tickets', ticket)

export const fetchTicket = (id: number) => api.get<TicketDetail>(`/tickets/${id}`)

export const moveTicket = (id: number, status: TicketStatus, note: string) =>
  api.put(`/tickets/${id}`, { status, note })
