/**
 * Reply suggestions while the agent types: 600 ms after the last keystroke the text goes to the
 * backend, which answers with likely replies.
 */
import { getCurrentScope, onScopeDispose, shallowRef } from 'vue'
import { suggestReplies } from './api'

/** Quiet period after the last input before suggestions are asked for. */
export const SUGGEST_QUIET_MS = 600

export function useReplySuggestions() {
  const items = shallowRef<string[]>([])
  let timer: ReturnType<typeof setTimeout> | null = null
  /** Counts inputs; an answer to an earlier one is dropped. */
  let inputs = 0

  function cancel(): void {
    if (timer !== null) clearTimeout(timer)
    timer = null
  }

  /** Clears the bar and forgets any question on its way. */
  function clear(): void {
    cancel()
    inputs++
    items.value = []
  }

  /** Every input event of the text field, with the text as typed. */
  function input(text: string): void {
    cancel()
    const asked = ++inputs
    if (!text.trim()) {
      items.value = []
      return
    }
    timer = setTimeout(async () => {
      timer = null
      let answer: string[]
      try {
        const reply = await suggestReplies(text)
        answer = Array.isArray(reply?.items) ? reply.items.map(String) : []
      } catch {
        answer = []
      }
      if (asked === inputs) items.value = answer
    }, SUGGEST_QUIET_MS)
  }

  if (getCurrentScope()) onScopeDispose(cancel)

  return { items, input, clear }
}
