/** The console's calls on the tenant's quick replies, and the record they exchange. */
import { api } from '@/core/api'

export interface QuickReplyRecord {
  id: number
  /** Group name such as 开场, 售后 or 告别; may be empty. */
  category: string
  /** Button text in the workbench; may be empty. */
  title: string
  content: string
  /** 0 to 9999; smaller comes first. */
  sort: number
  active: boolean
  usage_count: number
}

/** What the dialog edits; `id` is set when an existing reply is edited. */
export interface QuickReplyForm {
  id?: number
  category: string
  title: string
  content: string
  sort: number
  active: boolean
}

export const TITLE_MAX = 64
export const CONTENT_MAX = 2000
export const SORT_MAX = 9999

export const fetchAllQuickReplies = () => api.get<QuickReplyRecord[]>('/agent/quick-replies?all=1')

export const createQuickReply = (form: QuickReplyForm) => api.post('/agent/quick-replies', form)

export const updateQuickReply = (id: number, fields: QuickReplyForm | { active: boolean }) =>
  api.put(`/agent/quick-replies/${id}`, fields)

export const deleteQuickReply = (id: number) => api.delete(`/agent/quick-replies/${id}`)

/** Adds the default set when the tenant has none; answers how many were added. */
export const seedDefaultQuickReplies = () => api.post<number>('/agent/quick-replies/seed-default')
