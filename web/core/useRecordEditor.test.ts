import { flushPromises } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { ApiError } from './api'
import { useRecordEditor } from './useRecordEditor'

let alerts: string[]
beforeEach(() => {
  alerts = []
  vi.spyOn(window, 'alert').mockImplementation((text) => void alerts.push(String(text)))
})
afterEach(() => vi.restoreAllMocks())

function setup(save: (form: { name: string }) => Promise<unknown> = vi.fn(async () => undefined)) {
  const reload = vi.fn(async () => undefined)
  return { save, reload, editor: useRecordEditor<{ name: string }>({ save, reload }) }
}

describe('useRecordEditor', () => {
  it.each([
    ['a new record', undefined],
    ['an existing record', 7],
  ])('saves %s with its id, closes and reloads', async (_, id) => {
    const { save, reload, editor } = setup()
    editor.open({ name: 'x' }, id)
    editor.editor.value!.form.name = 'y'
    await editor.save()
    expect(save).toHaveBeenCalledWith({ name: 'y' }, id)
    expect(editor.editor.value).toBeNull()
    expect(reload).toHaveBeenCalledOnce()
    expect(editor.saving.value).toBe(false)
  })

  it('alerts a failed save, keeps the dialog and does not reload', async () => {
    const { reload, editor } = setup(vi.fn().mockRejectedValue(new ApiError('问题已存在')))
    editor.open({ name: 'x' }, 3)
    await editor.save()
    expect(alerts).toEqual(['问题已存在'])
    expect(editor.editor.value).toEqual({ id: 3, form: { name: 'x' } })
    expect(reload).not.toHaveBeenCalled()
    expect(editor.saving.value).toBe(false)
  })

  it('ignores a second save while the first runs, and a save with no dialog open', async () => {
    let finish!: () => void
    const { save, editor } = setup(vi.fn(() => new Promise<void>((done) => (finish = done))))
    await editor.save()
    expect(save).not.toHaveBeenCalled()
    editor.open({ name: 'x' })
    const first = editor.save()
    expect(editor.saving.value).toBe(true)
    await editor.save()
    expect(save).toHaveBeenCalledOnce()
    finish()
    await first
    await flushPromises()
    expect(editor.editor.value).toBeNull()
  })

  it('reloads after a change that went through, and stays silent after one that failed', async () => {
    const { reload, editor } = setup()
    expect(await editor.change(async () => undefined)).toBe(true)
    expect(reload).toHaveBeenCalledOnce()
    expect(await editor.change(() => Promise.reject(new ApiError('down')))).toBe(false)
    expect(reload).toHaveBeenCalledOnce()
    expect(alerts).toEqual([])
  })
})
