/**
 * What the visitor page tells the backend when a session starts, and where its channel connects.
 * Plain functions of what the page knows, so that they work the same in tests.
 */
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

export interface ChannelPlace {
  /** The page runs in the desktop program. */
  desktop: boolean
  /** The backend address of the desktop program (scheme, host, optional port and path). */
  apiBase: string
  /** The page's own location. */
  location: { protocol: string; host: string }
}

/**
 * The visitor channel's address. In a browser the backend is the page's own origin: `wss` for a
 * page loaded over https, else `ws`, with the page's host. In the desktop program the page's
 * origin is the program's own, so the channel goes to the configured backend instead.
 */
export function channelUrl(sessionId: string, place: ChannelPlace): string {
  const path = `/api/ws/chat/${encodeURIComponent(sessionId)}`
  const backend = place.desktop ? /^(https?):\/\/(.+)$/i.exec(place.apiBase) : null
  if (backend) {
    const scheme = backend[1]!.toLowerCase() === 'https' ? 'wss' : 'ws'
    return `${scheme}://${backend[2]}${path}`
  }
  const scheme = place.location.protocol === 'https:' ? 'wss' : 'ws'
  return `${scheme}://${place.location.host}${path}`
}
