import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { effectScope } from 'vue'
import { deferred } from '@/testing/deferred'
import { usePolling } from './usePolling'

describe('usePolling', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  function polling() {
    const scope = effectScope()
    const poll = scope.run(() => usePolling(1000))!
    return { scope, poll }
  }

  it('asks once per interval, skips failed rounds and hands on each answer', async () => {
    const { scope, poll } = polling()
    const request = vi
      .fn<() => Promise<string>>()
      .mockResolvedValueOnce('pending')
      .mockRejectedValueOnce(new Error('down'))
      .mockResolvedValueOnce('running')
    const answers: string[] = []
    poll.start(request, (answer) => answers.push(answer))
    await vi.advanceTimersByTimeAsync(999)
    expect(request).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(2001)
    expect(request).toHaveBeenCalledTimes(3)
    expect(answers).toEqual(['pending', 'running'])
    scope.stop()
  })

  it('drops the answer of a round that was in flight when the poll stopped or restarted', async () => {
    const { scope, poll } = polling()
    const late = deferred<string>()
    const answers: string[] = []
    poll.start(
      () => late.promise,
      (answer) => answers.push(`first ${answer}`),
    )
    await vi.advanceTimersByTimeAsync(1000)
    poll.start(
      () => Promise.resolve('done'),
      (answer) => answers.push(`second ${answer}`),
    )
    late.resolve('running')
    await vi.advanceTimersByTimeAsync(1000)
    expect(answers).toEqual(['second done'])

    const inFlight = deferred<string>()
    poll.start(
      () => inFlight.promise,
      (answer) => answers.push(`third ${answer}`),
    )
    await vi.advanceTimersByTimeAsync(1000)
    poll.stop()
    inFlight.resolve('running')
    await vi.advanceTimersByTimeAsync(5000)
    expect(answers).toEqual(['second done'])
    expect(poll.isPolling()).toBe(false)
    scope.stop()
  })

  it('stops with its owner', async () => {
    const { scope, poll } = polling()
    const request = vi.fn(() => Promise.resolve(1))
    poll.start(request, () => {})
    expect(poll.isPolling()).toBe(true)
    scope.stop()
    expect(vi.getTimerCount()).toBe(0)
    await vi.advanceTimersByTimeAsync(5000)
    expect(request).not.toHaveBeenCalled()
  })
})
