/**
 * The workbench's shared state: the agent's session list and how it stays current, the open
 * session with its messages, and the actions on it. Workbench.vue creates it once and hands it to
 * its columns (`provideWorkbench` / `injectWorkbench`); the live channel feeds it events.
 *
 * No DOM in here except the browser's own alert, confirm and prompt dialogs: scrolling and focus
 * are asked for through counters that the columns watch.
 */
import {
  computed,
  getCurrentScope,
  inject,
  onScopeDispose,
  provide,
  readonly,
  ref,
  shallowRef,
  type InjectionKey,
} from 'vue'
import { errorText } from '@/core/api'
import { pageLoad } from '@/core/pageLoad'
import { removeOnWorkbenchSignOut } from '@/core/storageKeys'
import { NEW_SESSION_ALERT, newMessageAlert, type ShellAlerts } from './alerts'
import {
  acceptSession,
  closeSession,
  fetchHistory,
  fetchSessions,
  inviteVisitor,
  markSessionRead,
  recommendNext as requestNext,
  sendAgentMessage,
  takeOverSession,
  type MessageRecord,
  type SessionRecord,
  type SessionStatus,
  type SourceTrack,
} from './api'
import {
  keepNewest,
  messageKey,
  placeLive,
  toMessages,
  withLive,
  type ConversationMessage,
  type StoredMessage,
} from './messages'
import type { AgentEvent } from './useAgentChannel'
import { useTranslation } from './useTranslation'

export type Tab = SessionStatus

/** In the compact layout the list and the conversation are alternative views. */
export type CompactView = 'list' | 'conversation'

/** How often the list is fetched again. */
export const REFRESH_MS = 5000
/** A typing hint that no frame confirms for this long is taken down. */
export const TYPING_HINT_MS = 10_000
/** Drafts kept for conversations other than the open one. */
export const DRAFT_LIMIT = 100
/** Live messages kept for one history load on its way; past that the load is made again. */
export const LIVE_WHILE_LOADING_LIMIT = 200

export const INVITE_PROMPT = '请输入要主动发送给访客的消息：'
export const INVITE_DEFAULT = '您好，请问有什么可以帮您？'
export const TAKE_OVER_CONFIRM = '确认强制接管该会话？原坐席将收到「会话被接走」通知。'

export interface WorkbenchOptions {
  /** The desktop program's tray badge and notifications; null in a browser. */
  shell?: ShellAlerts | null
  /** The stored role of the signed-in user. */
  role?: string | null
}

export function useWorkbench(options: WorkbenchOptions = {}) {
  const shell = options.shell ?? null

  // ---- The list ----
  const sessions = shallowRef<SessionRecord[]>([])
  const tab = ref<Tab>('waiting')
  const waitingCount = computed(() => countWaiting(sessions.value))
  const tabSessions = computed(() => sessions.value.filter((s) => s.status === tab.value))

  // ---- The open conversation ----
  const current = shallowRef<SessionRecord | null>(null)
  const messages = shallowRef<ConversationMessage[]>([])
  const track = shallowRef<SourceTrack>({})
  const typing = ref(false)
  const read = ref(false)
  const draft = ref('')
  const view = ref<CompactView>('list')
  const recommending = ref(false)
  /** Bumped whenever the message area should show its end. */
  const scrollSignal = ref(0)
  /** Bumped whenever the input should take the focus. */
  const focusSignal = ref(0)

  const isActive = computed(() => current.value?.status === 'active')
  const isAdmin = (options.role ?? null) === 'admin'

  /** Counts openings; an answer for an earlier one is dropped. */
  let opens = 0
  /** Counts history reloads; only the latest one's answer is shown. */
  let reloads = 0
  let typingTimer: ReturnType<typeof setTimeout> | null = null
  /** What was typed for conversations that are not open. */
  const drafts = new Map<string, string>()
  /**
   * The history loads on their way, each with the live messages of its conversation that came
   * meanwhile: its answer may have been read before they were stored.
   */
  const loading = new Set<HistoryLoad>()

  function startLoad(sessionId: string): HistoryLoad {
    const load: HistoryLoad = { sessionId, live: [], overflowed: false }
    loading.add(load)
    return load
  }

  /** The load's answer as rows, with the live messages it missed; null when some were lost. */
  function finishLoad(load: HistoryLoad, records: unknown): ConversationMessage[] | null {
    loading.delete(load)
    return load.overflowed ? null : withLive(toMessages(records), load.live)
  }

  const translation = useTranslation({ current, messages, openCount: () => opens })

  function find(sessionId: string): SessionRecord | undefined {
    return sessions.value.find((session) => session.session_id === sessionId)
  }

  // ---- Refresh ----

  /**
   * Fetches the list again. A failure keeps the list as it was. In the desktop program every
   * refresh puts the number of waiting sessions on the tray icon, whatever tab is shown.
   */
  async function refresh(): Promise<void> {
    let list: SessionRecord[]
    try {
      list = await fetchSessions()
    } catch {
      return
    }
    if (!Array.isArray(list)) return
    sessions.value = list
    shell?.setTrayBadge(countWaiting(list))
  }

  function markRead(sessionId: string): void {
    if (!sessions.value.some((s) => s.session_id === sessionId && s.unread)) return
    sessions.value = sessions.value.map((s) =>
      s.session_id === sessionId ? { ...s, unread: 0 } : s,
    )
  }

  // ---- Opening and reloading ----

  function clearHints(): void {
    typing.value = false
    read.value = false
    if (typingTimer !== null) clearTimeout(typingTimer)
    typingTimer = null
  }

  function switchDraft(from: string | undefined, to: string): void {
    if (from === to) return
    if (from !== undefined) {
      drafts.delete(from)
      if (draft.value.trim()) drafts.set(from, draft.value)
      if (drafts.size > DRAFT_LIMIT) drafts.delete(drafts.keys().next().value!)
    }
    draft.value = drafts.get(to) ?? ''
    drafts.delete(to)
  }

  /**
   * Opens a session: loads its whole history and shows it. A failed load leaves the column as it
   * was. Resolves to whether the session was opened.
   */
  async function open(session: SessionRecord): Promise<boolean> {
    const opening = ++opens
    const load = startLoad(session.session_id)
    let answer: Awaited<ReturnType<typeof fetchHistory>>
    try {
      answer = await fetchHistory(session.session_id)
    } catch {
      loading.delete(load)
      return false
    }
    const rows = finishLoad(load, answer?.messages)
    if (opening !== opens) return false
    const record = answer?.session ?? session
    switchDraft(current.value?.session_id, record.session_id)
    current.value = record
    view.value = 'conversation'
    translation.forget()
    messages.value = rows ?? toMessages(answer?.messages)
    track.value = answer?.track ?? {}
    clearHints()
    void translation.sessionOpened(record.session_id)
    markRead(record.session_id)
    scrollSignal.value++
    if (!rows) void reloadHistory()
    return true
  }

  /** Loads the open session's history again; the session record and the track stay. */
  async function reloadHistory(): Promise<void> {
    const session = current.value
    if (!session) return
    const opening = opens
    const reload = ++reloads
    const load = startLoad(session.session_id)
    let answer: Awaited<ReturnType<typeof fetchHistory>>
    try {
      answer = await fetchHistory(session.session_id)
    } catch {
      loading.delete(load)
      return
    }
    const rows = finishLoad(load, answer?.messages)
    if (opening !== opens || reload !== reloads) return
    if (!rows) {
      void reloadHistory()
      return
    }
    messages.value = translation.decorate(rows)
    scrollSignal.value++
    void translation.translatePending()
  }

  /** After the live channel was down: the list, and the open conversation's messages, again. */
  async function catchUp(): Promise<void> {
    await Promise.all([refresh(), reloadHistory()])
  }

  /** Compact layout: back from the conversation to the list. */
  function backToList(): void {
    view.value = 'list'
  }

  // ---- Local messages ----

  /** Adds a message the agent is sending and shows the end of the list; returns its key. */
  function appendLocal(message: MessageRecord): number {
    const key = messageKey()
    messages.value = keepNewest([...messages.value, { ...message, key }])
    scrollSignal.value++
    return key
  }

  /** Takes back a local message whose send failed. */
  function removeLocal(key: number): void {
    messages.value = messages.value.filter((message) => message.key !== key)
  }

  /** Replaces the input text and puts the focus into it. */
  function setDraft(value: string): void {
    draft.value = value
    focusSignal.value++
  }

  // ---- Channel events ----

  function isOpen(sessionId: string): boolean {
    return current.value !== null && current.value.session_id === sessionId
  }

  function handleEvent(event: AgentEvent): void {
    switch (event.type) {
      case 'typing':
        if (!isOpen(event.session_id)) return
        if (typingTimer !== null) clearTimeout(typingTimer)
        typingTimer = null
        typing.value = event.typing
        if (event.typing) {
          typingTimer = setTimeout(() => {
            typingTimer = null
            typing.value = false
          }, TYPING_HINT_MS)
        }
        return
      case 'read':
        if (isOpen(event.session_id)) read.value = true
        return
      case 'new_session':
        shell?.notify(NEW_SESSION_ALERT)
        void refresh()
        return
      case 'new_message':
        if (event.message) heardWhileLoading(event.session_id, event.message)
        if (isOpen(event.session_id)) {
          if (event.message && showLive(event.message)) {
            // After this task, once the row is in the page: the read mark and the list's
            // refresh would share the machine with its rendering (the backend's work included).
            const sessionId = event.session_id
            setTimeout(() => void readAndRefresh(sessionId))
          } else {
            void refresh()
            void reloadHistory()
          }
        } else {
          shell?.notify(newMessageAlert(find(event.session_id)?.customer_name, event.content))
          void refresh()
        }
        return
      case 'session_taken':
        void refresh()
        return
      case 'message_update':
        void refresh()
        if (isOpen(event.session_id)) void reloadHistory()
        return
    }
  }

  /** Keeps a live message for the loads of its conversation on their way. */
  function heardWhileLoading(sessionId: string, message: StoredMessage): void {
    for (const load of loading) {
      if (load.sessionId !== sessionId) continue
      if (load.live.length >= LIVE_WHILE_LOADING_LIMIT) load.overflowed = true
      else load.live.push(message)
    }
  }

  /**
   * Shows a message of the open conversation from its live frame, as the last row. Answers false
   * when only a history load can place it (it is older than a row shown, and not among them).
   */
  function showLive(message: StoredMessage): boolean {
    const place = placeLive(messages.value, message)
    if (place === 'reload') return false
    if (place === 'append') {
      // The rows shown are decorated already: only the new one needs what is known of it.
      const row = translation.decorate(toMessages([message]))
      messages.value = keepNewest([...messages.value, ...row])
      scrollSignal.value++
      void translation.translatePending()
    }
    return true
  }

  /** The open conversation's new message was shown: it is read, and the list tells so. */
  async function readAndRefresh(sessionId: string): Promise<void> {
    try {
      await markSessionRead(sessionId)
    } catch {
      // The counter stays until the next history load; the list still refreshes.
    }
    await refresh()
  }

  // ---- Actions on the open session ----

  /** Opens the session again after a change, with its record from the refreshed list. */
  async function reopen(session: SessionRecord): Promise<void> {
    await refresh()
    await open(find(session.session_id) ?? session)
  }

  /** Takes a waiting session. A failure is not reported. */
  async function accept(): Promise<void> {
    const session = current.value
    if (!session) return
    try {
      await acceptSession(session.session_id)
    } catch {
      return
    }
    await reopen(session)
  }

  /** Administrators: takes a session that another agent is serving. */
  async function takeOver(): Promise<void> {
    const session = current.value
    if (!session || !window.confirm(TAKE_OVER_CONFIRM)) return
    try {
      await takeOverSession(session.session_id)
    } catch (error) {
      window.alert(`接管失败：${errorText(error)}`)
      return
    }
    await reopen(session)
  }

  /** Sends the visitor a message of the agent's choosing; it shows with the next reload. */
  async function invite(): Promise<void> {
    const session = current.value
    if (!session) return
    const content = window.prompt(INVITE_PROMPT, INVITE_DEFAULT)?.trim()
    if (!content) return
    try {
      await inviteVisitor(session.session_id, content)
    } catch (error) {
      window.alert(`发送失败：${errorText(error)}`)
    }
  }

  /** Ends the open session with its summary. Resolves to whether it was closed. */
  async function close(summary: string): Promise<boolean> {
    const session = current.value
    if (!session) return false
    try {
      await closeSession(session.session_id, summary)
    } catch {
      return false
    }
    if (isOpen(session.session_id)) {
      opens++
      current.value = null
      messages.value = []
      track.value = {}
      clearHints()
      draft.value = ''
      view.value = 'list'
    }
    await refresh()
    return true
  }

  /**
   * Sends the input as a text message. It shows at once; when the backend refuses it, it is
   * taken back and the text returns to the input, so nothing typed is lost.
   */
  async function send(): Promise<void> {
    const session = current.value
    const content = draft.value.trim()
    if (!content || !session) return
    const key = appendLocal({ sender: 'agent', content })
    draft.value = ''
    try {
      await sendAgentMessage({ session_id: session.session_id, content, media_type: '' })
    } catch (error) {
      removeLocal(key)
      if (isOpen(session.session_id)) {
        draft.value = draft.value ? `${content}\n${draft.value}` : content
      } else {
        const kept = drafts.get(session.session_id)
        drafts.set(session.session_id, kept ? `${content}\n${kept}` : content)
      }
      window.alert(`发送失败：${errorText(error)}`)
    }
  }

  /**
   * Asks the backend which waiting session to take next and opens it on the waiting tab. Taking
   * it is still the agent's own "接入会话".
   */
  async function recommendNext(): Promise<void> {
    if (recommending.value) return
    recommending.value = true
    try {
      const answer = await requestNext()
      const sessionId = answer?.session_id ? String(answer.session_id) : ''
      if (!sessionId) {
        window.alert('当前没有可接入的排队会话')
        return
      }
      let session = find(sessionId)
      if (!session) {
        await refresh()
        session = find(sessionId)
      }
      if (!session) {
        window.alert('推荐会话已接入或结束，请刷新会话列表')
        return
      }
      tab.value = 'waiting'
      await open(session)
    } catch (error) {
      window.alert(`智能推荐失败：${errorText(error)}`)
    } finally {
      recommending.value = false
    }
  }

  /** Signs out of the workbench: the token goes, the nickname stays for the login page. */
  function signOut(): void {
    removeOnWorkbenchSignOut()
    pageLoad.open('/agent/login')
  }

  if (getCurrentScope()) onScopeDispose(clearHints)

  return {
    sessions: readonly(sessions),
    tab,
    waitingCount,
    tabSessions,
    current: readonly(current),
    messages,
    track: readonly(track),
    typing: readonly(typing),
    read: readonly(read),
    draft,
    view,
    recommending: readonly(recommending),
    scrollSignal: readonly(scrollSignal),
    focusSignal: readonly(focusSignal),
    isActive,
    isAdmin,
    translation,
    refresh,
    open,
    reloadHistory,
    catchUp,
    backToList,
    appendLocal,
    removeLocal,
    setDraft,
    handleEvent,
    accept,
    takeOver,
    invite,
    close,
    send,
    recommendNext,
    signOut,
  }
}

export type Workbench = ReturnType<typeof useWorkbench>

interface HistoryLoad {
  sessionId: string
  /** The live messages of its conversation that came while it was on its way. */
  live: StoredMessage[]
  /** More came than are kept: the answer may lack some of them. */
  overflowed: boolean
}

/** Sessions whose status is exactly `waiting`. */
export function countWaiting(list: readonly SessionRecord[]): number {
  return list.filter((session) => session.status === 'waiting').length
}

const WORKBENCH: InjectionKey<Workbench> = Symbol('workbench')

/** Hands the workbench to the columns below the calling component. */
export function provideWorkbench(workbench: Workbench): void {
  provide(WORKBENCH, workbench)
}

/** The workbench of the page, for its columns. */
export function injectWorkbench(): Workbench {
  const workbench = inject(WORKBENCH)
  if (!workbench) throw new Error('injectWorkbench() needs a Workbench above it')
  return workbench
}
