/** The messages of the open conversation as the page holds them. */
import { asText } from '@/core/asText'
import type { MessageRecord } from './api'

/** A message record, plus what only the page knows about it. */
export interface ConversationMessage extends MessageRecord {
  /** Stable within the page, for rendering and for taking back a failed send. */
  key: number
  /** On visitor messages: the text in the agent's language, once translated. */
  translation?: string
  /** On visitor messages: a translation is being fetched. */
  translating?: boolean
}

/** The most rows the open conversation keeps: as many as its history holds at most. */
export const CONVERSATION_ROW_LIMIT = 5000

/** A stored message, as the live channel brings it. */
export type StoredMessage = MessageRecord & { id: number }

let nextLocalKey = -1

/** A fresh key for a message the page adds: negative, so it never meets a stored message's id. */
export function messageKey(): number {
  return nextLocalKey--
}

/** The history's messages as the page holds them; anything that is not a record is dropped. */
export function toMessages(records: unknown): ConversationMessage[] {
  if (!Array.isArray(records)) return []
  return records
    .filter((record): record is MessageRecord => typeof record === 'object' && record !== null)
    .map((record) => ({
      ...record,
      sender: asText(record.sender),
      content: asText(record.content),
      // A stored message keeps its key across history reloads, so only new rows are rendered.
      key: typeof record.id === 'number' ? record.id : messageKey(),
    }))
}

/** The newest stored message's id among `messages`; 0 when none is stored. */
export function newestId(messages: readonly MessageRecord[]): number {
  let newest = 0
  for (const message of messages) {
    if (typeof message.id === 'number' && message.id > newest) newest = message.id
  }
  return newest
}

/** The last `limit` rows: the oldest go once a conversation outgrows what its history holds. */
export function keepNewest<T>(rows: T[], limit = CONVERSATION_ROW_LIMIT): T[] {
  return rows.length > limit ? rows.slice(rows.length - limit) : rows
}

/**
 * Where a message from the live channel goes among the rows shown: after them when it is newer
 * than every stored one, nowhere when it is shown already; otherwise only a history load can tell
 * its place.
 */
export function placeLive(
  messages: readonly MessageRecord[],
  message: StoredMessage,
): 'append' | 'known' | 'reload' {
  if (message.id > newestId(messages)) return 'append'
  return messages.some((shown) => shown.id === message.id) ? 'known' : 'reload'
}

/**
 * A history's rows, followed by the live messages that came while it was on its way and that it
 * does not hold (newer than its newest), oldest first.
 */
export function withLive(
  history: ConversationMessage[],
  live: readonly StoredMessage[],
): ConversationMessage[] {
  let newest = newestId(history)
  const added: ConversationMessage[] = []
  for (const message of [...live].sort((a, b) => a.id - b.id)) {
    if (message.id <= newest) continue
    added.push(...toMessages([message]))
    newest = message.id
  }
  return keepNewest(added.length > 0 ? [...history, ...added] : history)
}

/** The text a message shows: an agent's own wording when the backend kept it, else its content. */
export function displayText(message: MessageRecord): string {
  return message.sender === 'agent' && message.content_original
    ? message.content_original
    : message.content
}

export type TranslationLine = { pending: true } | { pending: false; text: string }

/**
 * What goes under a visitor's text message while translation is on: "翻译中…" while it is being
 * fetched, the translation once it differs from the message, else nothing.
 */
export function translationLine(
  message: ConversationMessage,
  enabled: boolean,
): TranslationLine | null {
  if (!enabled || message.sender !== 'customer') return null
  if (message.translating) return { pending: true }
  const translation = message.translation
  return translation !== undefined && translation !== message.content
    ? { pending: false, text: translation }
    : null
}
