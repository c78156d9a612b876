/** The backend calls of the context column and the order lookup, and the records they exchange. */
import { api } from '@/core/api'

export interface Handover {
  /** The previous agent's summary; may hold line breaks. */
  summary?: string
  prev_agent_name?: string
}

export interface PastSession {
  session_id: string
  summary?: string
  status: string
  created_at?: string
}

export interface TicketRecord {
  id: number | string
  title: string
  priority: string
  status: string
  created_at?: string
}

export interface CustomerProfile {
  history_sessions?: PastSession[]
  tickets?: TicketRecord[]
}

export interface QuickReply {
  id: number | string
  title: string
  content: string
}

/** Category name → its replies, categories in the order the backend sends them. */
export type QuickReplyGroups = Record<string, QuickReply[]>

export interface OrderLine {
  name: string
  sku?: string
  qty: number
  price?: number
}

export interface LogisticsTrace {
  time: string
  desc: string
}

export interface Logistics {
  company?: string
  tracking_no?: string
  traces?: LogisticsTrace[]
}

export interface OrderRecord {
  order_no: string
  /** `taobao`, `jd`, `pdd`, `douyin`, `mock` or another platform code. */
  platform: string
  status: string
  status_text?: string
  /** Yuan. */
  total_amount?: number
  /** Shown as sent. */
  created_at?: string
  customer_name?: string
  customer_phone?: string
  items?: OrderLine[]
  logistics?: Logistics | null
}

export interface RefundRecord {
  status: string
  reason?: string
  /** Yuan. */
  refund_fee?: number
  created_at?: string
}

/** How many orders or refunds one query asks for. */
export const ORDER_QUERY_LIMIT = 10

const sessionPath = (sessionId: string) => `/agent/sessions/${encodeURIComponent(sessionId)}`
const platformPath = (platform: string) => `/orders/${encodeURIComponent(platform)}`
const orderPath = (platform: string, orderNo: string) =>
  `${platformPath(platform)}/orders/${encodeURIComponent(orderNo)}`

export function fetchHandover(sessionId: string): Promise<Handover> {
  return api.get<Handover>(`${sessionPath(sessionId)}/handover`)
}

export function fetchCustomerProfile(sessionId: string): Promise<CustomerProfile> {
  return api.get<CustomerProfile>(`${sessionPath(sessionId)}/customer-profile`)
}

export function fetchQuickReplies(): Promise<QuickReplyGroups> {
  return api.get<QuickReplyGroups>('/agent/quick-replies')
}

/** Counts one use of a reply; answers with the text to put into the input. Sent without a body. */
export function recordQuickReplyUse(id: number | string): Promise<{ content?: string }> {
  return api.post<{ content?: string }>(
    `/agent/quick-replies/${encodeURIComponent(String(id))}/use`,
  )
}

export function fetchPlatformStatus(): Promise<{ platforms?: string[] }> {
  return api.get<{ platforms?: string[] }>('/platform-configs/status')
}

export function queryOrders(
  platform: string,
  query: { order_no: string; phone: string },
): Promise<{ items?: OrderRecord[] }> {
  return api.post<{ items?: OrderRecord[] }>(`${platformPath(platform)}/query`, {
    ...query,
    name: '',
    limit: ORDER_QUERY_LIMIT,
  })
}

export function fetchOrder(platform: string, orderNo: string): Promise<OrderRecord> {
  return api.get<OrderRecord>(orderPath(platform, orderNo))
}

export function fetchLogistics(platform: string, orderNo: string): Promise<Logistics> {
  return api.get<Logistics>(`${orderPath(platform, orderNo)}/logistics`)
}

export function queryRefunds(
  platform: string,
  orderNo: string,
): Promise<{ items?: RefundRecord[] }> {
  return api.post<{ items?: RefundRecord[] }>(`${platformPath(platform)}/refunds`, {
    order_no: orderNo,
    limit: ORDER_QUERY_LIMIT,
  })
}
