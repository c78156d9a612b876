/** The flow editor's tool calls on a saved flow: debug runs, run records and approvals, timed triggers. */
import { api } from '@/core/api'

/** One executed node of a debug run. */
export interface DebugStep {
  /** The node kind. */
  type: string
  /** The connection condition that was followed. */
  label?: string
  /** What matched: intent, keyword or rule value. */
  hit?: string
  /** HTTP status of an `api` node's call. */
  status?: number
  error?: string
  /** For an approval node: "pending" while it waits for an agent, else the decision. */
  action?: string
  note?: string
}

export interface DebugResult {
  steps: DebugStep[]
  reply: string
  msg: string
}

export interface FlowRun {
  id: number
  trigger_text: string
  /** "pending_approval", "completed", "transferred", "failed" or another backend state. */
  status: string
  /** "YYYY-MM-DD HH:MM:SS" */
  created_at: string
  session_id: string
  reply?: string
}

/** The answer to an approval: the continuation's reply and the run's new state. */
export interface ApprovalAnswer {
  reply?: string
  status?: string
}

/** What a timed trigger's form edits and sends. */
export interface ScheduleFields {
  name: string
  /** Five fields: minute, hour, day of month, month, day of week. */
  cron: string
  trigger_text: string
  /** Push channel kind: web, wechat, miniapp, douyin or wecom. */
  channel_type: string
  /** The tenant channel to push through; 0 for none. */
  channel_id: number
  /** The customer's identifier on that channel. */
  user_ref: string
}

export interface Schedule extends ScheduleFields {
  id: number
  flow_id?: number
  enabled: boolean
  /** "YYYY-MM-DD HH:MM:SS", or "" before the first run. */
  last_run_at: string
}

export interface RunNowResult {
  ok: boolean
  status?: string
  /** "sent", "failed", or anything else for a push that was skipped. */
  push?: string
  reply?: string
  msg?: string
}

/** A tenant channel, as far as the trigger form uses it. */
export interface Channel {
  id: number
  name: string
  channel_type: string
}

interface Items<T> {
  items?: T[] | null
}

const items = <T>(answer: Items<T> | null | '') => (answer && answer.items) || []

export const debugFlow = (flowId: number, text: string) =>
  api.post<Partial<DebugResult> | null | ''>(`/flows/${flowId}/debug`, { text }).then((answer) => ({
    steps: (answer && answer.steps) || [],
    reply: (answer && answer.reply) || '',
    msg: (answer && answer.msg) || '',
  }))

export const fetchRuns = (flowId: number) =>
  api.get<Items<FlowRun> | null | ''>(`/flows/${flowId}/runs`).then(items)

export const decideApproval = (runId: number, approved: boolean) =>
  api.post<ApprovalAnswer | null | ''>(`/flows/runs/${runId}/approve`, { approved, note: '' })

export const fetchSchedules = (flowId: number) =>
  api.get<Items<Schedule> | null | ''>(`/flows/${flowId}/schedules`).then(items)

export const createSchedule = (flowId: number, fields: ScheduleFields) =>
  api.post(`/flows/${flowId}/schedules`, fields)

export const updateSchedule = (id: number, fields: ScheduleFields | Schedule) =>
  api.put(`/flows/schedules/${id}`, fields)

export const deleteSchedule = (id: number) => api.delete(`/flows/schedules/${id}`)

export const runScheduleNow = (id: number) => api.post<RunNowResult>(`/flows/schedules/${id}/test`)

export const fetchChannels = () => api.get<Items<Channel> | null | ''>('/channels').then(items)
