/**
 * Live translation of the open conversation. The backend keeps, per session, whether translation
 * is on and the customer's language; it delivers the agent's replies in that language. The page
 * translates the visitor's messages into the agent's language for display, one at a time in
 * history order.
 */
import { ref, shallowRef, type Ref, type ShallowRef } from 'vue'
import { errorText } from '@/core/api'
import {
  fetchTranslateLangs,
  fetchTranslateStatus,
  toggleTranslate,
  translateText,
  type Language,
  type SessionRecord,
} from './api'
import type { ConversationMessage } from './messages'

export const DEFAULT_CUSTOMER_LANG = 'en'
export const DEFAULT_AGENT_LANG = 'zh'
/** Translations remembered for the open conversation, so a history reload does not redo them. */
export const TRANSLATION_MEMORY_LIMIT = 500

export interface TranslationContext {
  current: Readonly<Ref<SessionRecord | null>>
  messages: ShallowRef<ConversationMessage[]>
  /** Changes whenever another session is opened. */
  openCount: () => number
}

const isPending = (message: ConversationMessage) =>
  message.sender === 'customer' && message.content !== '' && message.translation === undefined

export function useTranslation(context: TranslationContext) {
  const langs = shallowRef<Language[]>([])
  const panelOpen = ref(false)
  const enabled = ref(false)
  const customerLang = ref(DEFAULT_CUSTOMER_LANG)
  const agentLang = ref(DEFAULT_AGENT_LANG)

  /** Target language and text → translation, for the open conversation. */
  let memory = new Map<string, string>()
  /** The text being translated right now (target and text), if any. */
  let inFlight: string | null = null
  let running: Promise<void> | null = null
  let again = false

  const memoKey = (target: string, content: string) => `${target}\n${content}`

  /** A language's name from the list, or its code. */
  function langName(code: string): string {
    return langs.value.find((lang) => lang.code === code)?.name || code
  }

  /** Once per page: the languages on offer. */
  async function loadLangs(): Promise<void> {
    try {
      const answer = await fetchTranslateLangs()
      langs.value = Array.isArray(answer?.items) ? answer.items : []
    } catch {
      langs.value = []
    }
  }

  /**
   * Gives a message list what is already known: finished translations, and the mark of the one
   * being translated. Used for every list that replaces the shown one.
   */
  function decorate(messages: ConversationMessage[]): ConversationMessage[] {
    const target = agentLang.value
    return messages.map((message) => {
      if (!isPending(message)) return message
      const key = memoKey(target, message.content)
      const known = memory.get(key)
      if (known !== undefined) return { ...message, translation: known, translating: false }
      if (key === inFlight) return { ...message, translating: true }
      return message
    })
  }

  function remember(key: string, translation: string): void {
    memory.set(key, translation)
    if (memory.size > TRANSLATION_MEMORY_LIMIT) {
      const oldest = memory.keys().next().value
      if (oldest !== undefined) memory.delete(oldest)
    }
  }

  function canTranslate(): boolean {
    return enabled.value && context.current.value !== null && agentLang.value !== ''
  }

  async function translateEach(): Promise<void> {
    while (canTranslate()) {
      const next = context.messages.value.find(isPending)
      if (!next) return
      const target = agentLang.value
      const key = memoKey(target, next.content)
      const opened = context.openCount()
      inFlight = key
      context.messages.value = decorate(context.messages.value)
      let translation: string
      try {
        const answer = await translateText(next.content, target)
        translation = answer?.translated || next.content
      } catch {
        translation = next.content
      }
      inFlight = null
      // Another conversation was opened meanwhile: this answer belongs to none on screen.
      if (opened !== context.openCount()) return
      remember(key, translation)
      context.messages.value = decorate(context.messages.value)
    }
  }

  /**
   * Translates the visitor's messages that have no translation yet, one after the other. Runs
   * that overlap (a reload during a toggle, say) join into one, so no text is requested twice.
   */
  function translatePending(): Promise<void> {
    if (running) {
      again = true
      return running
    }
    running = (async () => {
      try {
        do {
          again = false
          await translateEach()
        } while (again)
      } finally {
        running = null
      }
    })()
    return running
  }

  /** Another session was opened: what was translated for the last one is forgotten. */
  function forget(): void {
    memory = new Map()
    inFlight = null
  }

  /** A session was opened: the panel closes and the session's own setting is loaded. */
  async function sessionOpened(sessionId: string): Promise<void> {
    panelOpen.value = false
    const opened = context.openCount()
    try {
      const status = await fetchTranslateStatus(sessionId)
      if (opened !== context.openCount()) return
      enabled.value = Boolean(status?.enabled)
      customerLang.value = status?.lang || DEFAULT_CUSTOMER_LANG
    } catch {
      // Keep the values of the session before.
      if (opened !== context.openCount()) return
    }
    await translatePending()
  }

  /** Sends the switch and the customer language of the open session to the backend. */
  async function apply(): Promise<void> {
    const session = context.current.value
    if (!session) return
    try {
      await toggleTranslate(
        session.session_id,
        enabled.value,
        customerLang.value || DEFAULT_CUSTOMER_LANG,
      )
    } catch (error) {
      window.alert(`翻译设置失败：${errorText(error)}`)
      return
    }
    await translatePending()
  }

  function setEnabled(value: boolean): Promise<void> {
    enabled.value = value
    return apply()
  }

  function setCustomerLang(code: string): Promise<void> {
    customerLang.value = code
    return apply()
  }

  /** Only later translations go to the new language; finished ones stay. */
  function setAgentLang(code: string): void {
    agentLang.value = code
  }

  return {
    langs,
    panelOpen,
    enabled,
    customerLang,
    agentLang,
    langName,
    loadLangs,
    decorate,
    translatePending,
    forget,
    sessionOpened,
    setEnabled,
    setCustomerLang,
    setAgentLang,
  }
}

export type Translation = ReturnType<typeof useTranslation>
