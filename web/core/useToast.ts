import { onScopeDispose, readonly, ref } from 'vue'

/** How long a toast stays on screen. */
export const TOAST_MS = 2600

/** A toast tells of something done ("ok") or of a failure ("err", shown in red). */
export type ToastKind = 'ok' | 'err'

/**
 * One toast line for a page: `show` replaces the current text and restarts its timer; the text is
 * removed when the timer runs out or the owning component goes away.
 */
export function useToast(durationMs = TOAST_MS) {
  const message = ref('')
  const kind = ref<ToastKind>('ok')
  let timer: ReturnType<typeof setTimeout> | undefined

  function show(text: string, shownKind: ToastKind = 'ok'): void {
    message.value = text
    kind.value = shownKind
    clearTimeout(timer)
    timer = setTimeout(() => (message.value = ''), durationMs)
  }

  onScopeDispose(() => clearTimeout(timer))

  return { message: readonly(message), kind: readonly(kind), show }
}
