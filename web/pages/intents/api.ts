/** The console's calls on the tenant's intent model: categories, samples, templates, training. */
import { api } from '@/core/api'

export interface IntentCategory {
  id: number
  /** Flow edges name an intent by this name. */
  name: string
  builtin: boolean
  sample_count?: number
}

export interface IntentSample {
  id: number
  intent_id: number
  text: string
}

export interface IntentTemplate {
  /** Both its name and its key. */
  industry: string
  description: string
  intent_count: number
  sample_count: number
  imported: boolean
  /** Intent names the import created; empty before it. */
  imported_intents: string[]
}

/** One intent's line of an evaluation report; the backend writes numbers, a stranger may not. */
export interface ReportLine {
  precision: unknown
  recall?: unknown
  'f1-score'?: unknown
  support?: unknown
}

export interface EvaluationReport {
  /** False marks a failed run; otherwise absent or true. */
  ok?: boolean
  error?: string
  accuracy?: unknown
  sample_count?: number
  /** The training backend now in effect. */
  backend?: string
  /** Keyed by intent label, plus averages; members that are not lines are ignored. */
  report?: Record<string, unknown>
}

export type TaskStatus = 'pending' | 'running' | 'done' | 'failed' | 'canceled'

/** A background task as polled; its payload's `result` is the evaluation report once done. */
export interface TrainingTask {
  id: number
  status: TaskStatus | string
  payload?: string
  error?: string
}

export interface Recognition {
  label: string
  description?: string
  backend?: string
  /** A fraction from 0 to 1, or a percentage. */
  confidence?: unknown
}

export type TrainingBackend = 'sklearn' | 'bert_crf'

type Listed<T> = { items?: T[] | null } | null | ''

const items = <T>(answer: Listed<T>): T[] => (answer && answer.items) || []

export const fetchCategories = () =>
  api.get<Listed<IntentCategory>>('/intents/categories').then(items)

export const createCategory = (name: string) => api.post('/intents/categories', { name })

export const fetchSamples = (intentId: number) =>
  api.get<Listed<IntentSample>>('/intents/samples', { params: { intent_id: intentId } }).then(items)

export const createSample = (intentId: number, text: string) =>
  api.post('/intents/samples', { intent_id: intentId, text })

export const deleteSample = (id: number) => api.delete(`/intents/samples/${id}`)

export const fetchTemplates = () =>
  api.get<Listed<IntentTemplate>>('/intents/templates').then(items)

export const applyTemplate = (industry: string) =>
  api.post<{ tip?: string } | null | ''>('/intents/templates/apply', { industry })

export const startTraining = (backend: TrainingBackend, epochs: number) =>
  api.post<{ task_id: number; status: string }>('/intents/train', { backend, epochs })

export const fetchTask = (id: number) => api.get<TrainingTask>(`/tasks/${id}`)

export const evaluateModel = () => api.get<EvaluationReport>('/intents/evaluate')

export const recognize = (text: string) => api.post<Recognition>('/intents/recognize', { text })
