import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { effectScope } from 'vue'
import { TOAST_MS, useToast } from './useToast'

describe('useToast', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  it('replaces the text and restarts the timer on each show, then removes it', () => {
    const scope = effectScope()
    const toast = scope.run(() => useToast())!
    toast.show('一')
    vi.advanceTimersByTime(TOAST_MS - 100)
    toast.show('二')
    vi.advanceTimersByTime(TOAST_MS - 100)
    expect(toast.message.value).toBe('二')
    expect(toast.kind.value).toBe('ok')
    vi.advanceTimersByTime(100)
    expect(toast.message.value).toBe('')
    scope.stop()
  })

  it('keeps the kind of the latest toast', () => {
    const scope = effectScope()
    const toast = scope.run(() => useToast())!
    toast.show('保存失败', 'err')
    expect([toast.message.value, toast.kind.value]).toEqual(['保存失败', 'err'])
    toast.show('已保存')
    expect([toast.message.value, toast.kind.value]).toEqual(['已保存', 'ok'])
    scope.stop()
  })

  it('stops its timer with its owner', () => {
    const scope = effectScope()
    const toast = scope.run(() => useToast())!
    toast.show('一')
    scope.stop()
    expect(vi.getTimerCount()).toBe(0)
  })
})
