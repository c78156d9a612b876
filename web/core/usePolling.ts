import { onScopeDispose } from 'vue'

/**
 * Asks the backend the same question at a fixed pace until told to stop, as a page follows a
 * background task. At most one poll runs: `start` ends the previous one. An answer that arrives
 * after its poll was stopped or replaced is dropped, so a late "still running" cannot undo a
 * final answer; a request that fails is skipped and the next round asks again. The poll stops
 * with the component (or scope) that owns it.
 */
export function usePolling(intervalMs: number) {
  let timer: ReturnType<typeof setInterval> | undefined
  let round = 0

  function stop(): void {
    clearInterval(timer)
    timer = undefined
    round += 1
  }

  function start<T>(request: () => Promise<T>, onAnswer: (answer: T) => void): void {
    stop()
    const current = round
    timer = setInterval(() => {
      request().then(
        (answer) => {
          if (round === current) onAnswer(answer)
        },
        () => {
          // The next round asks again.
        },
      )
    }, intervalMs)
  }

  onScopeDispose(stop)

  return { start, stop, isPolling: () => timer !== undefined }
}
