/** The console's calls on the tenant's transfer rules, their test and their audit log. */
import { api } from '@/core/api'

export type TriggerType = 'explicit_request' | 'negative_emotion' | 'emergency_safety'

export interface TransferRule {
  id: number
  name: string
  /** One of `TriggerType`; another value is shown by its label. */
  rule_type: string
  rule_type_label: string
  keywords: string[]
  /** 0 to 1; higher is stricter. */
  threshold: number
  /** Smaller is tried first. */
  priority: number
  enabled: boolean
  builtin: boolean
}

/** What the editor sends; the rule's enabled state is the backend's on creation. */
export interface TransferRuleFields {
  name: string
  rule_type: string
  threshold: number
  priority: number
  keywords: string[]
}

export interface TransferLogEntry {
  id: number
  created_at: string
  session_id: string
  /** `manual` or a `TriggerType`; another value is shown as it is. */
  trigger_type: string
  /** JSON text with `detail` and `keywords`, or plain text. */
  trigger_detail: string
  context_snapshot: unknown
}

export interface TransferTestResult {
  triggered: boolean
  rule_type_label: string
  keywords_hit: string[]
}

export const LOG_LIMIT = 50

export const fetchTransferRules = () =>
  api.get<{ items: TransferRule[] }>('/transfer-rules').then((answer) => answer.items)

export const fetchTransferLogs = () =>
  api
    .get<{ items: TransferLogEntry[] }>('/transfer-rules/logs', { params: { limit: LOG_LIMIT } })
    .then((answer) => answer.items)

export const createTransferRule = (fields: TransferRuleFields) =>
  api.post('/transfer-rules', fields)

export const updateTransferRule = (id: number, fields: TransferRuleFields | TransferRule) =>
  api.put(`/transfer-rules/${id}`, fields)

export const deleteTransferRule = (id: number) => api.delete(`/transfer-rules/${id}`)

export const testTransferRules = (text: string) =>
  api.post<TransferTestResult>('/transfer-rules/test', { text })
