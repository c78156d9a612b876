/**
 * A WebSocket that comes back. After a close, or a connection that could not be made, the next try
 * comes after the wait the caller's back-off policy chooses; a replaced socket's late events are
 * ignored; an optional heartbeat gives up on a connection that looks alive but delivers nothing.
 * The caller keeps its own protocol: what an open, a message and a loss mean to it, and what a try
 * does (opening a new socket unless the caller has more to do first).
 *
 * No DOM in here: the WebSocket class can be handed in, and timers are the global ones, so tests
 * drive them with fake timers.
 */
import { getCurrentScope, onScopeDispose, readonly, ref } from 'vue'
import { discardSocket, type ChannelSocket, type SocketConstructor } from './socket'

/** Close code of a connection that ended without a closing handshake. */
export const CLOSE_ABNORMAL = 1006

const CONNECTING = 0
const OPEN = 1

/** `connecting`, `open`, `closed` (down, a try is planned or under way) or `idle` (not started or stopped). */
export type SocketState = 'idle' | 'connecting' | 'open' | 'closed'

export interface Heartbeat {
  /** How often the line is checked; a ping goes out once nothing arrived for this long. */
  everyMs: number
  /** How soon after a ping anything must arrive before the connection is given up. */
  answerWithinMs: number
  /** The ping frame. */
  ping: string
}

export interface RetryContext {
  /** Tries made since the connection last opened. */
  attempt: number
  /** The close code, when a connection was lost (CLOSE_ABNORMAL for one given up on). */
  code?: number
}

export interface ReconnectingSocketOptions {
  /** The address, asked again for every connection. */
  url: () => string
  /** The WebSocket class; the browser's by default. */
  WebSocket?: SocketConstructor
  /** Milliseconds to wait before the next try, or null to stop and give up. */
  backOff: (retry: RetryContext) => number | null
  /** What a try does when its wait is over; opening a new socket by default. */
  reconnect?: () => void
  /** Without one, a silent connection is trusted until it closes. */
  heartbeat?: Heartbeat
  /** `reopened`: the connection had been lost since it last opened. */
  onOpen?: (reopened: boolean) => void
  onMessage?: (data: unknown) => void
  /** The connection was lost; the next try is planned right after. */
  onClose?: (code: number) => void
  /** The back-off policy gave up; the socket has stopped. */
  onGiveUp?: () => void
}

type Timer = ReturnType<typeof setTimeout>

export function useReconnectingSocket(options: ReconnectingSocketOptions) {
  const Socket: SocketConstructor =
    options.WebSocket ?? (globalThis.WebSocket as unknown as SocketConstructor)
  const reconnect = options.reconnect ?? open

  const state = ref<SocketState>('idle')
  /** Tries made since the connection last opened. */
  const attempts = ref(0)
  /** The connection was lost, or could not be made, and has not opened since. */
  const down = ref(false)

  let socket: ChannelSocket | null = null
  /** Bumped whenever a socket is let go, so that its late events are ignored. */
  let generation = 0
  let retryTimer: Timer | null = null
  let heartbeatTimer: ReturnType<typeof setInterval> | null = null
  let answerTimer: Timer | null = null
  let lastFrameAt = 0

  function clearRetry(): void {
    if (retryTimer !== null) clearTimeout(retryTimer)
    retryTimer = null
  }

  function stopHeartbeat(): void {
    if (heartbeatTimer !== null) clearInterval(heartbeatTimer)
    heartbeatTimer = null
    if (answerTimer !== null) clearTimeout(answerTimer)
    answerTimer = null
  }

  function dropSocket(): void {
    generation++
    discardSocket(socket)
    socket = null
  }

  /** Connects now, in place of the current socket and of any planned try. */
  function open(): void {
    clearRetry()
    stopHeartbeat()
    dropSocket()
    const current = generation
    state.value = 'connecting'
    let ws: ChannelSocket
    try {
      ws = new Socket(options.url())
    } catch {
      // An address the engine refuses outright; treat it like a connection that never opened.
      lost(CLOSE_ABNORMAL)
      return
    }
    socket = ws
    lastFrameAt = Date.now()

    ws.onopen = () => {
      if (current !== generation) return
      const reopened = down.value
      attempts.value = 0
      down.value = false
      state.value = 'open'
      lastFrameAt = Date.now()
      startHeartbeat()
      options.onOpen?.(reopened)
    }
    ws.onmessage = (event) => {
      if (current !== generation) return
      lastFrameAt = Date.now()
      if (answerTimer !== null) clearTimeout(answerTimer)
      answerTimer = null
      options.onMessage?.(event.data)
    }
    ws.onclose = (event) => {
      if (current !== generation) return
      socket = null
      lost(event.code)
    }
    // An error is always followed by a close, which does the work.
    ws.onerror = null
  }

  function lost(code: number): void {
    stopHeartbeat()
    state.value = 'closed'
    down.value = true
    options.onClose?.(code)
    retryLater(code)
  }

  /**
   * Gives up on a socket that stopped answering. The loss is handled at once rather than on its
   * close event, which a dead network may deliver very late.
   */
  function abandon(): void {
    dropSocket()
    lost(CLOSE_ABNORMAL)
  }

  function startHeartbeat(): void {
    const beat = options.heartbeat
    if (!beat) return
    heartbeatTimer = setInterval(() => {
      if (socket?.readyState !== OPEN || Date.now() - lastFrameAt < beat.everyMs) return
      try {
        socket.send(beat.ping)
      } catch {
        abandon()
        return
      }
      if (answerTimer !== null) clearTimeout(answerTimer)
      answerTimer = setTimeout(() => {
        answerTimer = null
        abandon()
      }, beat.answerWithinMs)
    }, beat.everyMs)
  }

  /**
   * Marks the connection down and plans the next try after the back-off wait, unless one is
   * planned already. The socket calls it on every loss; a caller whose try failed before it came
   * to open a socket calls it too.
   */
  function retryLater(code?: number): void {
    state.value = 'closed'
    down.value = true
    if (retryTimer !== null) return
    const wait = options.backOff({ attempt: attempts.value, code })
    if (wait === null) {
      stop()
      options.onGiveUp?.()
      return
    }
    retryTimer = setTimeout(() => {
      retryTimer = null
      attempts.value++
      reconnect()
    }, wait)
  }

  /** Tries at once instead of waiting; does nothing while a socket is open or connecting. */
  function retryNow(): void {
    if (socket && (socket.readyState === OPEN || socket.readyState === CONNECTING)) return
    clearRetry()
    attempts.value++
    reconnect()
  }

  /** Sends `data` on the open socket; false when there is none or it refused. */
  function send(data: string): boolean {
    if (socket?.readyState !== OPEN) return false
    try {
      socket.send(data)
      return true
    } catch {
      return false
    }
  }

  /** Closes the socket; nothing is tried afterwards until the next `open`. */
  function stop(): void {
    clearRetry()
    stopHeartbeat()
    dropSocket()
    state.value = 'idle'
    down.value = false
    attempts.value = 0
  }

  if (getCurrentScope()) onScopeDispose(stop)

  return {
    state: readonly(state),
    attempts: readonly(attempts),
    down: readonly(down),
    open,
    send,
    retryLater,
    retryNow,
    stop,
  }
}
