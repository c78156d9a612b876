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
