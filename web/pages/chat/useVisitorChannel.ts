/**
 * The visitor's side of a conversation: the session with the backend and the live channel that
 * carries the conversation both ways. The channel survives a bad network: a heartbeat notices a
 * dead connection, reconnects come with growing delays, what the visitor sends meanwhile waits in
 * a short queue, and messages the backend replays after a reconnect are not shown twice.
 *
 * No DOM in here: the page hands in what it knows about its address, the WebSocket class and a
 * random source, and calls `reconnectNow` for the browser's online and visibility events. Timers
 * are the global ones, so tests drive them with fake timers.
 */
import { getCurrentScope, onScopeDispose, ref, shallowRef } from 'vue'
import { asText } from '@/core/asText'
import { readStored, removeOnUnknownVisitorSession, writeStored } from '@/core/storageKeys'
import { startSession, type ConversationStatus, type UploadAnswer } from './api'
import { buildStartRequest, newClientId, type PageContext } from './session'
import { otherLang, translate, type Lang, type TextKey, type TextValues } from './texts'
import type { SocketConstructor } from '@/core/socket'
import { useReconnectingSocket } from '@/core/useReconnectingSocket'
import { firstChars } from '@/core/characters'

/** Waits before the 1st, 2nd … 8th and every later reconnect, before the random extra. */
export const RECONNECT_DELAYS_MS = [800, 1500, 3000, 5000, 8000, 13000, 20000, 30000] as const
/** Up to this share of the delay is added at random, so that visitors do not reconnect in step. */
export const RECONNECT_JITTER = 0.4
export const HEARTBEAT_MS = 25_000
export const PONG_LIMIT_MS = 12_000
export const QUEUE_LIMIT = 20
export const QUEUE_SPACING_MS = 350
/** Keys of this many recent messages are remembered for the replay filter. */
export const REPLAY_KEYS = 200
/** How long after a reconnect a replayed message is recognised. */
export const REPLAY_WINDOW_MS = 2000
/** An outage longer than this gets a "reconnected" notice when it ends. */
export const RECONNECTED_NOTICE_AFTER_MS = 5000
export const TYPING_EVERY_MS = 2000
export const READ_EVERY_MS = 3000
export const RATING_DELAY_MS = 400
/** The backend closes the channel with this code when it does not know the session. */
export const CLOSE_UNKNOWN_SESSION = 4404
export const RATE_NOTE_LIMIT = 120

export type Sender = 'customer' | 'ai' | 'agent' | 'system'

/** One entry of the message list. Notices (`system`) carry only their content. */
export interface ChatEntry {
  /** Stable within the page, for rendering. */
  id: number
  sender: Sender
  content: string
  /** Local "HH:MM" when the entry was added; notices have none. */
  time?: string
  /** Empty for text, else `image`, `video`, `audio`, `file` or `link`. */
  media_type?: string
  media_url?: string
  file_name?: string
}

export type OutgoingFrame =
  | { type: 'ping' }
  | {
      type: 'message'
      content: string
      media_type?: string
      media_url?: string
      file_name?: string
    }
  | { type: 'typing'; typing: boolean }
  | { type: 'read' }
  | { type: 'transfer' }
  | { type: 'rate'; star: number; note: string }

export interface VisitorChannelOptions {
  /** Where the page was opened: its address, query, referrer and user agent. */
  page: PageContext
  /** The language to start in. */
  lang: Lang
  /** The channel's address for a session id. */
  channelUrl: (sessionId: string) => string
  /** The WebSocket class; the browser's by default. */
  WebSocket?: SocketConstructor
  /** Source of the reconnect jitter and the visitor id, in [0, 1). */
  random?: () => number
  /** Called whenever the list should show its newest entry. */
  onScrollToBottom?: () => void
}

const STATUSES: readonly ConversationStatus[] = ['ai', 'waiting', 'active', 'closed']
const SENDERS: readonly Sender[] = ['customer', 'ai', 'agent', 'system']

const asStatus = (value: unknown): ConversationStatus | null =>
  STATUSES.includes(value as ConversationStatus) ? (value as ConversationStatus) : null

/** The message key of the replay filter: sender, content and media address. */
export function messageKey(entry: Pick<ChatEntry, 'sender' | 'content' | 'media_url'>): string {
  return `${entry.sender}|${entry.content}|${entry.media_url ?? ''}`
}

/** Local time as "HH:MM". */
export function clockTime(at: Date = new Date()): string {
  const two = (n: number) => String(n).padStart(2, '0')
  return `${two(at.getHours())}:${two(at.getMinutes())}`
}

type Timer = ReturnType<typeof setTimeout>

export function useVisitorChannel(options: VisitorChannelOptions) {
  const random = options.random ?? Math.random
  const scroll = () => options.onScrollToBottom?.()

  // ---- What the page shows (the network bar and its count of tries come from the socket) ----
  const lang = ref<Lang>(options.lang)
  const status = ref<ConversationStatus>('ai')
  const quickQuestions = shallowRef<string[]>([])
  const agentName = ref('')
  const typing = ref(false)
  const read = ref(false)
  const messages = shallowRef<ChatEntry[]>([])
  const ratingOpen = ref(false)
  const sessionId = ref(readStored('sessionId') ?? '')

  // ---- Channel state ----
  let stopped = false
  /** Counts session starts; an answer to an older one is ignored. */
  let startSeq = 0
  let starting = false
  let lostAt: number | null = null
  let replayFilter = false
  let replaySet = new Set<string>()
  let recentKeys: string[] = []
  let replayOffTimer: Timer | null = null
  let queue: OutgoingFrame[] = []
  let queueNoticeShown = false
  const flushTimers = new Set<Timer>()
  let ratingTimer: Timer | null = null
  let lastTypingAt = -Infinity
  let lastReadAt = -Infinity
  let nextId = 1

  const t = (key: TextKey | string, values?: TextValues) => translate(lang.value, key, values)

  // ---- The message list ----

  function appendMessage(entry: Omit<ChatEntry, 'id'>): ChatEntry {
    const added = { ...entry, id: nextId++ }
    messages.value = [...messages.value, added]
    return added
  }

  function appendNotice(content: string): void {
    appendMessage({ sender: 'system', content })
  }

  function recordKey(key: string): void {
    recentKeys.push(key)
    if (recentKeys.length > REPLAY_KEYS) recentKeys.splice(0, recentKeys.length - REPLAY_KEYS)
  }

  /** Adds one of the visitor's own messages and remembers it for the replay filter. */
  function appendOwn(entry: Omit<ChatEntry, 'id' | 'sender' | 'time'>): void {
    const added = appendMessage({ sender: 'customer', time: clockTime(), ...entry })
    recordKey(messageKey(added))
    read.value = false
  }

  // ---- Timers ----

  function clear(timer: Timer | null): null {
    if (timer !== null) clearTimeout(timer)
    return null
  }

  function clearFlush(): void {
    for (const timer of flushTimers) clearTimeout(timer)
    flushTimers.clear()
  }

  // ---- Session start ----

  function visitorId(): string {
    let id = readStored('clientId')
    if (!id) {
      id = newClientId(Date.now(), random)
      writeStored('clientId', id)
    }
    return id
  }

  async function startSessionAndConnect(first: boolean): Promise<void> {
    if (stopped) return
    const seq = ++startSeq
    starting = true
    const request = buildStartRequest(options.page, {
      lang: lang.value,
      clientId: visitorId(),
      sessionId: readStored('sessionId'),
      phone: readStored('customerPhone'),
    })
    let answer: Awaited<ReturnType<typeof startSession>>
    try {
      answer = await startSession(request)
    } catch {
      if (seq !== startSeq || stopped) return
      starting = false
      replayFilter = false
      socket.retryLater()
      return
    }
    if (seq !== startSeq || stopped) return
    starting = false

    sessionId.value = asText(answer.session_id)
    writeStored('sessionId', sessionId.value)
    status.value = asStatus(answer.status) ?? 'ai'
    quickQuestions.value = Array.isArray(answer.quick_questions)
      ? answer.quick_questions.map(asText).filter(Boolean)
      : []
    if (first && !answer.reused && answer.welcome) appendNotice(asText(answer.welcome))

    socket.open()
    scroll()
  }

  // ---- The socket ----

  const socket = useReconnectingSocket({
    url: () => options.channelUrl(sessionId.value),
    WebSocket: options.WebSocket,
    backOff: ({ attempt }) => {
      const base = RECONNECT_DELAYS_MS[Math.min(attempt, RECONNECT_DELAYS_MS.length - 1)]!
      return base + random() * RECONNECT_JITTER * base
    },
    // Every try starts the session first: its answer brings the current status, or a new session
    // when the backend no longer knows the old one.
    reconnect: () => {
      replayFilter = true
      void startSessionAndConnect(false)
    },
    heartbeat: {
      everyMs: HEARTBEAT_MS,
      answerWithinMs: PONG_LIMIT_MS,
      ping: JSON.stringify({ type: 'ping' }),
    },
    onOpen: opened,
    onMessage: received,
    onClose: lost,
  })
  const { attempts, down: networkBar } = socket

  function opened(): void {
    if (replayFilter) {
      replayOffTimer = clear(replayOffTimer)
      replayOffTimer = setTimeout(() => {
        replayOffTimer = null
        replayFilter = false
        replaySet = new Set()
      }, REPLAY_WINDOW_MS)
    }
    if (lostAt !== null && Date.now() - lostAt > RECONNECTED_NOTICE_AFTER_MS) {
      appendNotice(t('reconnected'))
    }
    lostAt = null
    flushQueue()
  }

  function received(data: unknown): void {
    let frame: unknown
    try {
      frame = JSON.parse(asText(data))
    } catch {
      return
    }
    if (typeof frame === 'object' && frame !== null) handleFrame(frame as Record<string, unknown>)
  }

  function lost(code: number): void {
    if (code === CLOSE_UNKNOWN_SESSION) removeOnUnknownVisitorSession()
    replayOffTimer = clear(replayOffTimer)
    if (lostAt === null) lostAt = Date.now()
    replaySet = new Set(recentKeys)
  }

  /**
   * Tries again at once: for "立即重试", the browser coming back online or to the foreground, and
   * a send while offline. Does nothing while a socket is open or connecting or a start is under way.
   */
  function reconnectNow(): void {
    if (stopped || starting) return
    socket.retryNow()
  }

  // ---- Sending ----

  /** Sends a frame, or keeps it for the next connection when the channel is down. */
  function send(frame: OutgoingFrame): void {
    // A frame the socket refuses is queued like any frame sent while offline.
    if (socket.send(JSON.stringify(frame))) return
    if (queue.length >= QUEUE_LIMIT) queue.shift()
    queue.push(frame)
    if (!queueNoticeShown) {
      queueNoticeShown = true
      appendNotice(t('msgQueued'))
    }
    reconnectNow()
  }

  function flushQueue(): void {
    const frames = queue
    queue = []
    queueNoticeShown = false
    clearFlush()
    // A frame whose turn comes while the channel is down is dropped.
    const sendIfOpen = (frame: OutgoingFrame) => socket.send(JSON.stringify(frame))
    frames.forEach((frame, i) => {
      if (i === 0) return sendIfOpen(frame)
      const timer = setTimeout(() => {
        flushTimers.delete(timer)
        sendIfOpen(frame)
      }, i * QUEUE_SPACING_MS)
      flushTimers.add(timer)
    })
  }

  /** The visitor sends a text; false when there was nothing to send. */
  function sendText(value: string): boolean {
    const content = value.trim()
    if (!content) return false
    appendOwn({ content })
    send({ type: 'message', content })
    send({ type: 'typing', typing: false })
    scroll()
    return true
  }

  /** The visitor sends an uploaded file. `fallbackName` is the chosen file's own name. */
  function sendFile(upload: UploadAnswer, fallbackName: string): void {
    const name = upload.file_name || fallbackName
    const media = { media_type: upload.media_type, media_url: upload.url, file_name: name }
    appendOwn({ content: name, ...media })
    send({ type: 'message', content: name, ...media })
    scroll()
  }

  /** Every change of the input: tells the agent about typing, at most once every 2 s. */
  function noteInput(value: string): void {
    const now = Date.now()
    if (now - lastTypingAt < TYPING_EVERY_MS) return
    lastTypingAt = now
    send({ type: 'typing', typing: value !== '' })
  }

  function sendRead(): void {
    const now = Date.now()
    if (now - lastReadAt < READ_EVERY_MS) return
    lastReadAt = now
    send({ type: 'read' })
  }

  function requestTransfer(): void {
    send({ type: 'transfer' })
  }

  /**
   * Rates the service: 1 to 5 whole stars and an optional note of at most 120 characters (a
   * longer one is cut). False, and nothing sent, without a valid number of stars.
   */
  function rate(star: number, note: string): boolean {
    if (!Number.isInteger(star) || star < 1 || star > 5) return false
    send({ type: 'rate', star, note: firstChars(note, RATE_NOTE_LIMIT) })
    return true
  }

  // ---- Frames from the backend ----

  function handleMessage(frame: Record<string, unknown>): boolean {
    const sender = SENDERS.includes(frame.sender as Sender) ? (frame.sender as Sender) : 'ai'
    const content = asText(frame.content)
    if (sender === 'system') {
      appendNotice(content)
      return true
    }
    if (sender === 'customer' && frame.echo === true) {
      typing.value = false
      return true
    }
    const entry: Omit<ChatEntry, 'id'> = {
      sender,
      content,
      time: clockTime(),
      media_type: asText(frame.media_type),
      media_url: asText(frame.media_url),
      file_name: asText(frame.file_name),
    }
    const key = messageKey(entry)
    if (replayFilter && replaySet.has(key)) return false
    appendMessage(entry)
    recordKey(key)
    typing.value = false
    scroll()
    return true
  }

  function handleFrame(frame: Record<string, unknown>): void {
    switch (frame.type) {
      case 'message':
        if (handleMessage(frame) && status.value === 'active') sendRead()
        break
      case 'typing':
        typing.value = frame.typing !== false
        if (typing.value) scroll()
        break
      case 'read':
        read.value = true
        break
      case 'transfer_result': {
        const next = asStatus(frame.status)
        if (next) status.value = next
        if (next === 'waiting') appendNotice(t('transferToAgent'))
        break
      }
      case 'agent_joined':
        status.value = 'active'
        agentName.value = asText(frame.agent)
        appendNotice(t('agentJoined', { a: agentName.value }))
        break
      case 'agent_ended':
        status.value = 'closed'
        appendNotice(t('agentEnded'))
        ratingTimer = clear(ratingTimer)
        ratingTimer = setTimeout(() => {
          ratingTimer = null
          ratingOpen.value = true
        }, RATING_DELAY_MS)
        break
      case 'rate_ok':
        ratingOpen.value = false
        break
      case 'error': {
        // A refusal of what the visitor sent (a blocked word, say): say why, in the backend's words.
        const reason = asText(frame.detail) || asText(frame.message)
        if (reason) {
          appendNotice(reason)
          scroll()
        }
        break
      }
      default:
      // pong and anything unknown: receiving it was all that counted.
    }
  }

  // ---- Page events ----

  /** The page is shown: start (or continue) the session and connect. */
  function start(): Promise<void> {
    return startSessionAndConnect(true)
  }

  /** Switches between Chinese and English and starts over in the new language. */
  function switchLanguage(): void {
    if (stopped) return
    lang.value = otherLang(lang.value)
    writeStored('lang', lang.value)

    socket.stop()
    startSeq++
    starting = false
    replayOffTimer = clear(replayOffTimer)
    ratingTimer = clear(ratingTimer)
    clearFlush()

    messages.value = []
    quickQuestions.value = []
    typing.value = false
    read.value = false
    replayFilter = false
    replaySet = new Set()
    recentKeys = []
    lostAt = null
    queue = []
    queueNoticeShown = false
    status.value = 'ai'

    void startSessionAndConnect(true)
  }

  /** The page is left: nothing runs on afterwards. */
  function stop(): void {
    stopped = true
    startSeq++
    replayOffTimer = clear(replayOffTimer)
    ratingTimer = clear(ratingTimer)
    clearFlush()
    socket.stop()
  }

  if (getCurrentScope()) onScopeDispose(stop)

  return {
    lang,
    status,
    quickQuestions,
    agentName,
    typing,
    read,
    messages,
    networkBar,
    attempts,
    ratingOpen,
    sessionId,
    t,
    start,
    stop,
    send,
    sendText,
    sendFile,
    noteInput,
    requestTransfer,
    rate,
    reconnectNow,
    switchLanguage,
    appendMessage,
    appendNotice,
  }
}

export type VisitorChannel = ReturnType<typeof useVisitorChannel>
