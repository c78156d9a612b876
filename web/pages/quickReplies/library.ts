/** How the quick-reply page names, groups and filters the loaded replies. */
import type { QuickReplyRecord } from './api'
import { firstChars } from '@/core/characters'

/** The title, or the first 16 characters of the content when the title is empty. */
export function displayName(reply: Pick<QuickReplyRecord, 'title' | 'content'>): string {
  return reply.title || firstChars(reply.content, 16)
}

/** The distinct non-empty categories, in code-unit order. */
export function categoriesOf(replies: readonly QuickReplyRecord[]): string[] {
  const names = new Set(replies.map((reply) => reply.category).filter(Boolean))
  return [...names].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0))
}

export interface QuickReplyFilter {
  search: string
  /** Empty for every category. */
  category: string
  activeOnly: boolean
}

export function filterReplies(
  replies: readonly QuickReplyRecord[],
  { search, category, activeOnly }: QuickReplyFilter,
): QuickReplyRecord[] {
  const needle = search.trim().toLowerCase()
  return replies.filter(
    (reply) =>
      (!activeOnly || reply.active) &&
      (!category || reply.category === category) &&
      (!needle ||
        [reply.title, reply.content, reply.category].some((text) =>
          (text ?? '').toLowerCase().includes(needle),
        )),
  )
}
