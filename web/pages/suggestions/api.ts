/** The console's calls on knowledge base improvement suggestions. */
import { api } from '@/core/api'

export type SuggestionStatus = 'pending' | 'applied' | 'ignored'

/** A recurring question that went unresolved, with a candidate answer and a recommendation. */
export interface Suggestion {
  id: number
  question: string
  /** How often it came in the analysed period. */
  frequency: number
  /** ISO date (or date-time) at which the analysed period starts. */
  period_start: string
  /** May be empty. */
  candidate_answer: string
  suggestion: string
  status: SuggestionStatus
}

/** The suggestions of one status, or all of them. */
export const fetchSuggestions = (status?: SuggestionStatus) =>
  api
    .get<Suggestion[] | null | ''>('/analytics/suggestions', { params: status ? { status } : {} })
    .then((list) => list || [])

export const generateSuggestions = () =>
  api.post<{ created: number }>('/analytics/suggestions/generate')

export const applySuggestion = (id: number) =>
  api.post<{ msg?: string; knowledge_id?: number }>(`/analytics/suggestions/${id}/apply`)

export const ignoreSuggestion = (id: number) => api.post(`/analytics/suggestions/${id}/ignore`)
