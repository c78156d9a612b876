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
import { getCurrentScope, onScopeDispose, readonly, ref } from 'vue'
import { discardSocket, type ClosableSocket } from '@/core/socket'
import { asText } from '@/core/asText'

/** Wait before reopening a channel that closed while the page was visible. */
export const RECONNECT_MS = 3000
/** Waits before the 1st, 2nd … and every later retry while the page is hidden. */
export const HIDDEN_RETRY_MS = [3000, 6000, 12000, 24000, 30000] as const
/** Consecutive closes after which one more abnormal close signs the agent out. */
export const CLOSES_BEFORE_SIGN_OUT = 5
/** Close code of a connection that ended without a closing handshake. */
export const CLOSE_ABNORMAL = 1006

/** The part of a WebSocket the channel uses. */
export type AgentSocket = ClosableSocket

export type AgentSocketConstructor = new (url: string) => AgentSocket

/** What the backend pushes, as the workbench reads it. */
export type AgentEvent =
  | { type: 'typing'; session_id: string; typing: boolean }
  | { type: 'read'; session_id: string }
  | { type: 'new_session' }
  | { type: 'new_message'; session_id: string; content: string }
  | { type: 'session_taken' }
  | { type: 'message_update'; session_id: string }

export type ChannelState = 'idle' | 'connecting' | 'open' | 'closed'

export interface ChannelPlace {
  /** The page runs in the desktop program. */
  desktop: boolean
  /** The desktop program's backend address (scheme, host, optional port and path). */
  apiBase: string
  /** The page's own location. */
  location: { protocol: string; host: string }
  /** The stored token, put into the address as it is. */
  token: string
}

/**
 * The channel's address. In a browser the backend is the page's own origin: `wss` for a page
 * loaded over https, else `ws`. In the desktop program the page's origin is the program's own, so
 * the channel goes to the configured backend (`wss` for https), below the same path as its HTTP
 * calls; an address that does not parse falls back to the page's origin.
 */
export function agentChannelUrl(place: ChannelPlace): string {
  const path = `/api/agent/ws/agent?token=${place.token}`
  if (place.desktop) {
    let backend: URL | null = null
    try {
      backend = new URL(place.apiBase)
    } catch {
      backend = null
    }
    if (backend && backend.host) {
      const scheme = backend.protocol === 'https:' ? 'wss' : 'ws'
      const prefix = backend.pathname.replace(/\/+$/, '')
      return `${scheme}://${backend.host}${prefix}${path}`
    }
  }
  const scheme = place.location.protocol === 'https:' ? 'wss' : 'ws'
  return `${scheme}://${place.location.host}${path}`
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
    case 'new_message':
      return { type: 'new_message', session_id: sessionId, content: asText(fields.content) }
    case 'session_taken':
      return { type: 'session_taken' }
    case 'message_update':
      return { type: 'message_update', session_id: sessionId }
    default:
      return null
  }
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
  WebSocket?: AgentSocketConstructor
}

type Timer = ReturnType<typeof setTimeout>

export function useAgentChannel(options: AgentChannelOptions) {
  const Socket: AgentSocketConstructor =
    options.WebSocket ?? (globalThis.WebSocket as unknown as AgentSocketConstructor)
  const isVisible = options.isVisible ?? (() => true)

  const state = ref<ChannelState>('idle')
  /** Closes since the last successful open. */
  const closeCount = ref(0)
  /** The channel closed and has not opened again yet. */
  const down = ref(false)

  let socket: AgentSocket | null = null
  /** Bumped whenever a socket is let go, so that its late events are ignored. */
  let generation = 0
  let retryTimer: Timer | null = null
  /** Retries made while the page was hidden since the last open, for their growing waits. */
  let hiddenRetries = 0
  let stopped = true

  function clearRetry(): void {
    if (retryTimer !== null) clearTimeout(retryTimer)
    retryTimer = null
  }

  function dropSocket(): void {
    generation++
    discardSocket(socket)
    socket = null
  }

  function connect(): void {
    clearRetry()
    dropSocket()
    const current = generation
    state.value = 'connecting'
    let ws: AgentSocket
    try {
      ws = new Socket(options.url())
    } catch {
      // An address the engine refuses outright; treat it like a connection that never opened.
      onClosed(CLOSE_ABNORMAL)
      return
    }
    socket = ws

    ws.onopen = () => {
      if (current !== generation) return
      const reopened = down.value
      closeCount.value = 0
      hiddenRetries = 0
      down.value = false
      state.value = 'open'
      if (reopened) options.onReopen?.()
    }
    ws.onmessage = (event) => {
      if (current !== generation) return
      const parsed = parseAgentEvent(event.data)
      if (parsed) options.onEvent(parsed)
    }
    ws.onclose = (event) => {
      if (current !== generation) return
      socket = null
      onClosed(event.code)
    }
    // An error is always followed by a close, which does the work.
    ws.onerror = null
  }

  function onClosed(code: number): void {
    if (stopped) return
    state.value = 'closed'
    down.value = true
    if (!isVisible()) {
      // Keep trying, more slowly, so alerts come back while the window stays in the tray.
      const wait = HIDDEN_RETRY_MS[Math.min(hiddenRetries, HIDDEN_RETRY_MS.length - 1)]!
      hiddenRetries++
      retryTimer = setTimeout(connect, wait)
      return
    }
    if (code === CLOSE_ABNORMAL && closeCount.value >= CLOSES_BEFORE_SIGN_OUT) {
      stop()
      options.onGiveUp()
      return
    }
    closeCount.value++
    retryTimer = setTimeout(connect, RECONNECT_MS)
  }

  /** Opens the channel. */
  function start(): void {
    stopped = false
    connect()
  }

  /**
   * The page was shown again: a channel that is down is reopened at once instead of waiting for
   * its timer.
   */
  function pageShown(): void {
    if (stopped || state.value === 'open' || state.value === 'connecting') return
    connect()
  }

  /** Closes the channel; nothing is reopened afterwards. */
  function stop(): void {
    stopped = true
    clearRetry()
    dropSocket()
    state.value = 'idle'
    down.value = false
  }

  if (getCurrentScope()) onScopeDispose(stop)

  return {
    /** `connecting`, `open`, `closed` (down, a retry is planned) or `idle` (not started). */
    state: readonly(state),
    closeCount: readonly(closeCount),
    down: readonly(down),
    start,
    stop,
    pageShown,
  }
}

export type AgentChannel = ReturnType<typeof useAgentChannel>
