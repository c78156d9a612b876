/** The console's calls on the tenant's conversation flows. */
import { api } from '@/core/api'

/** One step of a flow; `config` holds the settings of its kind. */
export interface FlowNode {
  id: string
  type: string
  name: string
  x: number
  y: number
  config: NodeConfig
}

/** A condition rule of a `condition` node. */
export interface ConditionRule {
  type: 'contains' | 'eq' | 'regex'
  value: string
}

/** The settings of every kind together; each kind uses its own few, and a stored flow may hold others. */
export interface NodeConfig {
  text?: string
  keywords?: string[]
  rules?: ConditionRule[]
  prompt?: string
  url?: string
  method?: string
  headers?: string
  body?: string
  timeout?: number
  retries?: number
  success_text?: string
  fallback?: string
  reject_text?: string
  [other: string]: unknown
}

/** A connection; `label` is its condition, "" for the default exit. */
export interface FlowEdge {
  id: string
  source: string
  target: string
  label: string
}

export type FlowStatus = 'draft' | 'published'

export interface Flow {
  id: number
  name: string
  description: string
  status: FlowStatus
  /** Absent `config` is possible in stored flows. */
  nodes: (Omit<FlowNode, 'config'> & { config?: NodeConfig })[]
  edges: FlowEdge[]
  updated_at?: string
  published_at?: string
}

export interface FlowFields {
  name: string
  description: string
  nodes: FlowNode[]
  edges: FlowEdge[]
}

export const fetchFlows = () =>
  api.get<{ items?: Flow[] }>('/flows').then((answer) => answer?.items ?? [])

export const createFlow = (fields: FlowFields) =>
  api.post<{ id: number }>('/flows', fields).then((answer) => answer.id)

export const updateFlow = (id: number, fields: FlowFields) =>
  api.put<{ id?: number }>(`/flows/${id}`, fields).then((answer) => answer?.id ?? id)

export const publishFlow = (id: number) => api.post(`/flows/${id}/publish`)
