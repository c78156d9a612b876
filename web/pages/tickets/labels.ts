/** How the ticket page names states, priorities and log actions, and shows times. */
import type { TicketPriority, TicketStatus } from './api'

export const STATUS_LABELS: Readonly<Record<TicketStatus, string>> = {
  open: '待处理',
  processing: '处理中',
  resolved: '已解决',
  closed: '已关闭',
}

export const PRIORITY_LABELS: Readonly<Record<TicketPriority, string>> = {
  low: '低',
  normal: '普通',
  high: '高',
  urgent: '紧急',
}

const ACTION_LABELS: Readonly<Record<string, string>> = {
  create: '创建',
  update: '更新',
  assign: '分配',
  resolve: '解决',
  close: '关闭',
  reopen: '重开',
}

const labelIn = (labels: Readonly<Record<string, string>>, value: string) =>
  Object.hasOwn(labels, value) ? labels[value]! : value

export const statusLabel = (status: string) => labelIn(STATUS_LABELS, status)
export const priorityLabel = (priority: string) => labelIn(PRIORITY_LABELS, priority)
export const actionLabel = (action: string) => labelIn(ACTION_LABELS, action)

/** "2026-03-01 09:30": year to minutes. */
export const longTime = (iso: string) => iso.replace('T', ' ').slice(0, 16)

/** "03-01 09:30": month to minutes. */
export const shortTime = (iso: string) => iso.replace('T', ' ').slice(5, 16)

export interface RowMove {
  label: string
  to: TicketStatus
}

/** The moves a table row offers for a ticket in `status`, in the order of their buttons. */
export function rowMoves(status: string): RowMove[] {
  const moves: RowMove[] = []
  if (status === 'open') moves.push({ label: '受理', to: 'processing' })
  if (status === 'processing') moves.push({ label: '解决', to: 'resolved' })
  if (status === 'open' || status === 'processing' || status === 'resolved')
    moves.push({ label: '关闭', to: 'closed' })
  if (status === 'closed') moves.push({ label: '重开', to: 'open' })
  return moves
}

/** The state the detail dialog proposes for a ticket that was in `status`. */
export const proposedMove = (status: string): TicketStatus =>
  status === 'open' ? 'processing' : 'resolved'
