/** The console's calls on the tenant's knowledge base and its missed questions. */
import { api } from '@/core/api'

export interface KnowledgeItem {
  id: number
  /** One phrasing per line. */
  question: string
  answer: string
  /** Free text; empty is listed as "默认". */
  category: string
  /** Address of an uploaded file, or empty. */
  attachment: string
  /** The owning bot; null for knowledge every bot shares. */
  bot_id: number | null
  active: boolean
  hit_count: number
}

export type KnowledgeFields = Pick<
  KnowledgeItem,
  'question' | 'answer' | 'category' | 'attachment' | 'bot_id'
>

/** A customer question that no knowledge matched. */
export interface MissedQuestion {
  id: number
  question: string
  agent_answer?: string
  llm_answer?: string
  created_at: string
  /** "pending" while it waits; anything else means handled. */
  status: string
  /** For a handled question: it was turned into knowledge. */
  learned?: boolean
}

export interface ImportReport {
  imported: number
  /** Questions already in the knowledge base. */
  skipped?: number
  /** Rows not imported, by their line in the file. */
  refused?: { line: number; reason: string }[]
}

export interface BotName {
  id: number
  name: string
}

const list = <T>(answer: T[] | null | '') => answer || []

export const fetchKnowledge = () =>
  api.get<KnowledgeItem[] | null | ''>('/admin/knowledge').then(list)

export const createKnowledge = (fields: KnowledgeFields) => api.post('/admin/knowledge', fields)

export const updateKnowledge = (id: number, fields: KnowledgeFields | KnowledgeItem) =>
  api.put(`/admin/knowledge/${id}`, fields)

export const deleteKnowledge = (id: number) => api.delete(`/admin/knowledge/${id}`)

export function importKnowledge(file: File): Promise<ImportReport> {
  const form = new FormData()
  form.append('file', file)
  return api.post<ImportReport>('/admin/knowledge/import', form)
}

export const fetchMissed = () =>
  api.get<MissedQuestion[] | null | ''>('/admin/knowledge/miss').then(list)

export const resolveMissed = (id: number) => api.post(`/admin/knowledge/miss/${id}/resolve`)

export const fetchBotNames = () => api.get<BotName[] | null | ''>('/bots').then(list)
