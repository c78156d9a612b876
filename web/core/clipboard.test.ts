import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { copyText } from './clipboard'

// jsdom has neither a clipboard nor a copy command; each test gives the page the ones it needs.
let copiedThroughCommand: string[] = []

beforeEach(() => {
  copiedThroughCommand = []
  document.execCommand = vi.fn((command: string) => {
    const area = document.activeElement
    if (command === 'copy' && area instanceof HTMLTextAreaElement)
      copiedThroughCommand.push(area.value.slice(area.selectionStart, area.selectionEnd))
    return true
  })
})
afterEach(() => {
  document.body.innerHTML = ''
})

function stubClipboard(clipboard: unknown): void {
  vi.stubGlobal('navigator', { ...navigator, clipboard })
}

describe('copyText', () => {
  it('writes through the Clipboard API when it is there', async () => {
    const writeText = vi.fn().mockResolvedValue(undefined)
    stubClipboard({ writeText })
    await copyText('<script src="x"></script>')
    expect(writeText).toHaveBeenCalledWith('<script src="x"></script>')
    expect(document.execCommand).not.toHaveBeenCalled()
  })

  it.each([
    ['no Clipboard API (plain http)', undefined],
    ['a refused write', { writeText: () => Promise.reject(new DOMException('', 'NotAllowed')) }],
  ])('falls back to a selected text area after %s', async (_case, clipboard) => {
    stubClipboard(clipboard)
    const button = document.createElement('button')
    document.body.append(button)
    button.focus()

    await copyText('第一行\n  第二行')

    expect(copiedThroughCommand).toEqual(['第一行\n  第二行'])
    expect(document.querySelector('textarea')).toBeNull()
    expect(document.activeElement).toBe(button)
  })

  it('ignores a failing copy command and still cleans up', async () => {
    stubClipboard(undefined)
    vi.mocked(document.execCommand).mockImplementation(() => {
      throw new Error('not allowed')
    })
    await expect(copyText('x')).resolves.toBeUndefined()
    expect(document.querySelector('textarea')).toBeNull()
  })
})
