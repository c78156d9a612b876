/**
 * What the visitor page tells the backend when a session starts, and where its channel connects.
 * Plain functions of what the page knows, so that they work the same in tests.
 */
import { socketUrl, type SocketPlace } from '@/core/socket'
import type { SessionStartRequest } from './api'

/** What the page knows about where it was opened. */
export interface PageContext {
  /** The page's full address. */
  href: string
  /** The page address's query. */
  query: { get(name: string): string | null }
  referrer: string
  userAgent: string
}

/** What the visitor's browser keeps between visits. */
export interface VisitorMemory {
  lang: string
  clientId: string
  /** The session to continue, or null for a new one. */
  sessionId: string | null
  /** The phone number the visitor confirmed, if any. */
  phone: string | null
}

/** A query value given as a number, for the optional number fields. */
function queryNumber(value: string | null): number | undefined {
  if (value === null || value.trim() === '') return undefined
  const number = Number(value)
  return Number.isFinite(number) ? number : undefined
}

export function buildStartRequest(page: PageContext, memory: VisitorMemory): SessionStartRequest {
  const query = (name: string) => page.query.get(name) || ''
  const request: SessionStartRequest = {
    source: query('source') || page.href,
    customer_phone: query('customer_phone') || memory.phone || '',
    customer_name: query('customer_name'),
    lang: memory.lang,
    client_id: memory.clientId,
    session_id: memory.sessionId || '',
    landing_page: page.href,
    referer: page.referrer || '',
    utm_source: query('utm_source'),
    utm_medium: query('utm_medium'),
    utm_campaign: query('utm_campaign'),
    user_agent: page.userAgent || '',
  }
  const botId = queryNumber(page.query.get('bot_id'))
  if (botId !== undefined) request.bot_id = botId
  const companyId = queryNumber(page.query.get('company') || page.query.get('company_id'))
  if (companyId !== undefined) request.company_id = companyId
  return request
}

/** A new visitor id: "c", the time in base 36, then up to 8 random base-36 characters. */
export function newClientId(now: number, random: () => number): string {
  return `c${now.toString(36)}${random().toString(36).slice(2, 10)}`
}

/** The visitor channel's address, on the backend that the page's HTTP calls go to. */
export function channelUrl(sessionId: string, place: SocketPlace): string {
  return socketUrl(`/api/ws/chat/${encodeURIComponent(sessionId)}`, place)
}
