/** The backend calls of the agent workbench, and the records they exchange. */
import { api } from '@/core/api'

export { MAX_UPLOAD_BYTES, uploadChatFile, type UploadAnswer } from '@/core/upload'

/** `waiting` (queued for an agent), `active` (being served), `closed`; other values are shown as sent. */
export type SessionStatus = 'waiting' | 'active' | 'closed'

/** One conversation of the agent's list. */
export interface SessionRecord {
  session_id: string
  status: string
  customer_name: string
  customer_phone?: string
  /** Channel code; empty means `web`. */
  source?: string
  last_message?: string
  /** Unread visitor messages; 0 or absent hides the counter. */
  unread?: number
  /** Seconds the visitor has been waiting, as of the last refresh. */
  wait_seconds?: number
  /** The conversation was handed over to a human. */
  transferred?: boolean
  /** ISO 8601 start time. */
  created_at?: string
}

/** `customer` (the visitor), `agent` (a human agent), `ai` (the bot), `system` (a notice). */
export type Sender = 'customer' | 'agent' | 'ai' | 'system'

export interface MessageRecord {
  /** The stored message's number; absent on messages the page adds itself. */
  id?: number
  sender: string
  content: string
  /** On agent messages sent while translation was on: the agent's own wording. */
  content_original?: string
  /** On visitor messages: the tenant's sensitive words of the "flag" kind that it holds. */
  flagged_words?: string[]
  /** Empty or absent for text; `image`, `video`, `audio`, `file`, `link`. */
  media_type?: string
  media_url?: string
  file_name?: string
}

/** Where the visitor came from, as the visitor page reported it at session start. */
export interface SourceTrack {
  landing_page?: string
  referer?: string
  utm_source?: string
  utm_medium?: string
  utm_campaign?: string
  ip?: string
}

export interface HistoryAnswer {
  session: SessionRecord
  /** Oldest first. */
  messages?: MessageRecord[]
  track?: SourceTrack | null
}

export type AgentStatus = 'online' | 'busy' | 'break' | 'summary' | 'offline'

export interface AgentStatusAnswer {
  status: string
  active_sessions?: number
}

export interface NextSessionAnswer {
  /** Empty or absent when nothing is waiting. */
  session_id?: string | null
}

export interface SkillsAnswer {
  skills?: string[]
}

export interface QueueStats {
  total: number
  /** Source code → number of waiting sessions. */
  by_source: Record<string, number>
}

export interface QueueAnswer {
  stats?: QueueStats | null
}

export interface ServiceLevel {
  waiting_sessions?: number
  online_agents?: number
  active_sessions?: number
  avg_wait_seconds?: number
  /** The queue is long and nobody is free, or visitors wait too long. */
  alert?: boolean
}

export interface TeamMember {
  user_id: number | string
  nickname: string
  status: string
  active_sessions: number
}

/** Team status comes as a bare array or as an object holding it in `items`. */
export type TeamAnswer = TeamMember[] | { items?: TeamMember[] }

export interface Language {
  code: string
  name: string
}

export interface TranslateStatus {
  enabled: boolean
  /** The customer's language. */
  lang: string
}

/** A message the agent sends. Text goes with an empty `media_type`. */
export interface OutgoingMessage {
  session_id: string
  content: string
  media_type: string
  media_url?: string
  file_name?: string
  file_size?: number
}

const sessionPath = (sessionId: string) => `/agent/sessions/${encodeURIComponent(sessionId)}`

// ---- Queue, presence, skills and dashboard ----

export function fetchSessions(): Promise<SessionRecord[]> {
  return api.get<SessionRecord[]>('/agent/sessions')
}

export function fetchAgentStatus(): Promise<AgentStatusAnswer> {
  return api.get<AgentStatusAnswer>('/agent/status')
}

export function changeAgentStatus(status: string): Promise<unknown> {
  return api.post('/agent/status', { status })
}

/** Asks the backend which waiting session this agent should take next. Sent without a body. */
export function recommendNext(): Promise<NextSessionAnswer | null> {
  return api.post<NextSessionAnswer | null>('/agent/queue/next')
}

export function fetchSkills(): Promise<SkillsAnswer> {
  return api.get<SkillsAnswer>('/agent/skills')
}

export function saveSkills(skills: readonly string[]): Promise<unknown> {
  return api.post('/agent/skills', { skills })
}

export function fetchQueue(): Promise<QueueAnswer> {
  return api.get<QueueAnswer>('/agent/queue')
}

export function fetchServiceLevel(): Promise<ServiceLevel> {
  return api.get<ServiceLevel>('/agent/service-level')
}

export function fetchTeamStatus(): Promise<TeamAnswer> {
  return api.get<TeamAnswer>('/agent/team-status')
}

// ---- The open conversation ----

export function fetchHistory(sessionId: string): Promise<HistoryAnswer> {
  return api.get<HistoryAnswer>(`${sessionPath(sessionId)}/history`)
}

/** Marks the conversation read, as loading its history does: the visitor hears it was read. */
export function markSessionRead(sessionId: string): Promise<unknown> {
  return api.post(`${sessionPath(sessionId)}/read`)
}

export function acceptSession(sessionId: string): Promise<unknown> {
  return api.post('/agent/accept', { session_id: sessionId })
}

export function takeOverSession(sessionId: string): Promise<unknown> {
  return api.post('/agent/takeover', { session_id: sessionId })
}

export function inviteVisitor(sessionId: string, content: string): Promise<unknown> {
  return api.post('/agent/invite', { session_id: sessionId, content })
}

export function closeSession(sessionId: string, summary: string): Promise<unknown> {
  return api.post('/agent/close', { session_id: sessionId, summary })
}

export function sendAgentMessage(message: OutgoingMessage): Promise<unknown> {
  return api.post('/agent/message', message)
}

export function suggestReplies(text: string): Promise<{ items?: string[] }> {
  return api.post<{ items?: string[] }>('/agent/suggest', { text })
}

// ---- Live translation ----

export function fetchTranslateLangs(): Promise<{ items?: Language[] }> {
  return api.get<{ items?: Language[] }>('/agent/translate/langs')
}

export function fetchTranslateStatus(sessionId: string): Promise<TranslateStatus> {
  return api.get<TranslateStatus>(
    `/agent/translate/status?session_id=${encodeURIComponent(sessionId)}`,
  )
}

export function toggleTranslate(
  sessionId: string,
  enabled: boolean,
  lang: string,
): Promise<unknown> {
  return api.post('/agent/translate/toggle', { session_id: sessionId, enabled, lang })
}

export function translateText(text: string, target: string): Promise<{ translated?: string }> {
  return api.post<{ translated?: string }>('/agent/translate', { text, target })
}
