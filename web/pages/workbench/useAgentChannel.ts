/**
 * The agent live channel: a WebSocket on which the backend pushes what happens in the agent's
 * queue. The workbench only listens; it never sends on it.
 *
 * The channel is reopened 3 s after every close while the page is visible. Six closes in a row
 * without a successful open in between, the last of them abnormal (1006), mean the backend no
 * longer takes this agent: the workbench signs out.
 *
 * The desktop program keeps the page loaded while its window sits hidden in the tray, and the
 * channel is what brings new-session alerts there. So a channel that drops while the page is
 * hidden is retried as well, on a slower schedule, and never signs the agent out (a refused token
 * shows up as a 401 on the 5-second refresh anyway); when the page is shown again it is reopened
 * at once.
 *
 * No DOM in here: the page hands in the address, the WebSocket class and whether it is visible,
 * and calls `pageShown` on its visibility events. Timers are the global ones, so tests drive them
 * with fake timers.
 */
import { readonly, ref } from 'vue'
import { asText } from '@/core/asText'
import { socketUrl, type SocketConstructor, type SocketPlace } from '@/core/socket'
import { CLOSE_ABNORMAL, useReconnectingSocket } from '@/core/useReconnectingSocket'
import type { StoredMessage } from './messages'

/** Wait before reopening a channel that closed while the page was visible. */
export const RECONNECT_MS = 3000
/** Waits before the 1st, 2nd … and every later retry while the page is hidden. */
export const HIDDEN_RETRY_MS = [3000, 6000, 12000, 24000, 30000] as const
/** Consecutive closes after which one more abnormal close signs the agent out. */
export const CLOSES_BEFORE_SIGN_OUT = 5

/** What the backend pushes, as the workbench reads it. */
export type AgentEvent =
  | { type: 'typing'; session_id: string; typing: boolean }
  | { type: 'read'; session_id: string }
  | { type: 'new_session' }
  | {
      type: 'new_message'
      session_id: string
      /** The message in one line, for alerts. */
      content: string
      /** The message as the history has it; absent when the frame does not carry it whole. */
      message?: StoredMessage
    }
  | { type: 'session_taken' }
  | { type: 'message_update'; session_id: string }

export interface ChannelPlace extends SocketPlace {
  /** The stored token, put into the address as it is. */
  token: string
}

/** The channel's address, on the backend that the page's HTTP calls go to. */
export function agentChannelUrl(place: ChannelPlace): string {
  return socketUrl(`/api/agent/ws/agent?token=${place.token}`, place)
}

/** A received frame as an event, or null for anything the workbench does not handle. */
export function parseAgentEvent(data: unknown): AgentEvent | null {
  let frame: unknown
  try {
    frame = JSON.parse(asText(data))
  } catch {
    return null
  }
  if (typeof frame !== 'object' || frame === null) return null
  const fields = frame as Record<string, unknown>
  const sessionId = asText(fields.session_id)
  switch (fields.type) {
    case 'typing':
      return { type: 'typing', session_id: sessionId, typing: fields.typing === true }
    case 'read':
      return { type: 'read', session_id: sessionId }
    case 'new_session':
      return { type: 'new_session' }
    case 'new_message': {
      const message = storedMessage(fields.message)
      return {
        type: 'new_message',
        session_id: sessionId,
        content: asText(fields.content),
        ...(message ? { message } : {}),
      }
    }
    case 'session_taken':
      return { type: 'session_taken' }
    case 'message_update':
      return { type: 'message_update', session_id: sessionId }
    default:
      return null
  }
}

/** A frame's message record, when it has what a row needs: its id, sender and text. */
function storedMessage(value: unknown): StoredMessage | undefined {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return undefined
  const record = value as Record<string, unknown>
  if (!Number.isSafeInteger(record.id) || (record.id as number) <= 0) return undefined
  if (typeof record.sender !== 'string' || typeof record.content !== 'string') return undefined
  return record as unknown as StoredMessage
}

export interface AgentChannelOptions {
  /** The address to connect to, asked again for every connection (the token may change). */
  url: () => string
  /** Each event received. */
  onEvent: (event: AgentEvent) => void
  /** The channel opened after having been down: time to catch up on what was missed meanwhile. */
  onReopen?: () => void
  /** The sixth consecutive close was abnormal: the agent is to be signed out. */
  onGiveUp: () => void
  /** Whether the page is shown at this moment; always, when not given. */
  isVisible?: () => boolean
  /** The WebSocket class; the browser's by default. */
  WebSocket?: SocketConstructor
}

export function useAgentChannel(options: AgentChannelOptions) {
  const isVisible = options.isVisible ?? (() => true)

  /** Closes while the page was visible since the last open. */
  const closeCount = ref(0)
  /** Retries made while the page was hidden since the last open, for their growing waits. */
  let hiddenRetries = 0

  const socket = useReconnectingSocket({
    url: options.url,
    WebSocket: options.WebSocket,
    backOff: ({ code }) => {
      if (!isVisible()) {
        // Keep trying, more slowly, so alerts come back while the window stays in the tray.
        return HIDDEN_RETRY_MS[Math.min(hiddenRetries++, HIDDEN_RETRY_MS.length - 1)]!
      }
      if (code === CLOSE_ABNORMAL && closeCount.value >= CLOSES_BEFORE_SIGN_OUT) return null
      closeCount.value++
      return RECONNECT_MS
    },
    onOpen: (reopened) => {
      closeCount.value = 0
      hiddenRetries = 0
      if (reopened) options.onReopen?.()
    },
    onMessage: (data) => {
      const parsed = parseAgentEvent(data)
      if (parsed) options.onEvent(parsed)
    },
    onGiveUp: options.onGiveUp,
  })

  /**
   * The page was shown again: a channel that is down is reopened at once instead of waiting for
   * its timer.
   */
  function pageShown(): void {
    if (socket.state.value === 'closed') socket.open()
  }

  return {
    /** `connecting`, `open`, `closed` (down, a retry is planned) or `idle` (not started). */
    state: socket.state,
    closeCount: readonly(closeCount),
    /** The channel closed and has not opened again yet. */
    down: socket.down,
    /** Opens the channel. */
    start: socket.open,
    /** Closes the channel; nothing is reopened afterwards. */
    stop: socket.stop,
    pageShown,
  }
}

export type AgentChannel = ReturnType<typeof useAgentChannel>
