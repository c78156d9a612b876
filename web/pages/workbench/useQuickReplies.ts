/**
 * The tenant's quick replies by category. Using one asks the backend for its text (the use is
 * counted there) and puts that text into the conversation's input.
 */
import { shallowRef } from 'vue'
import { errorText } from '@/core/api'
import { fetchQuickReplies, recordQuickReplyUse, type QuickReplyGroups } from './contextApi'

export interface QuickReplyOptions {
  /** Replaces the input text and focuses the input. */
  setDraft: (text: string) => void
}

export function useQuickReplies(options: QuickReplyOptions) {
  const groups = shallowRef<QuickReplyGroups>({})

  /** A failed load keeps the replies of the last successful one. */
  async function load(): Promise<void> {
    try {
      const answer = await fetchQuickReplies()
      if (answer && typeof answer === 'object') groups.value = answer
    } catch {
      // Keep what was shown.
    }
  }

  async function use(id: number | string): Promise<void> {
    try {
      const answer = await recordQuickReplyUse(id)
      options.setDraft(answer?.content ?? '')
    } catch (error) {
      window.alert(`话术加载失败：${errorText(error)}`)
    }
  }

  return { groups, load, use }
}
