import { mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { ref } from 'vue'
import { chatTextsKey } from './chatTexts'
import EmbedDialog from './EmbedDialog.vue'
import { translate, type Lang } from './texts'

const origin = 'https://kefu.example.com:8443'
let wrapper: VueWrapper | null = null
let clipboard: string[] = []

function openDialog(lang: Lang = 'zh') {
  const language = ref(lang)
  wrapper = mount(EmbedDialog, {
    props: { origin },
    attachTo: document.body,
    global: {
      provide: {
        [chatTextsKey as symbol]: {
          lang: language,
          t: (key: string, values?: object) => translate(language.value, key, values),
        },
      },
    },
  })
  const page = wrapper
  const tab = (name: string) => page.findAll('[role="tab"]').find((t) => t.text() === name)!
  const code = () => page.findAll('pre').map((pre) => pre.text())
  return { page, tab, code }
}

beforeEach(() => {
  vi.useFakeTimers()
  clipboard = []
  vi.stubGlobal('navigator', {
    ...navigator,
    clipboard: { writeText: async (text: string) => void clipboard.push(text) },
  })
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  vi.useRealTimers()
})

describe('embed instructions', () => {
  it('shows the launcher first, then the frame and the parameters on their tabs', async () => {
    const { page, tab, code } = openDialog()
    expect(page.get('[role="dialog"]').attributes('aria-labelledby')).toBe(
      page.get('h2').attributes('id'),
    )
    expect(page.get('h2').text()).toBe('把客服嵌入你的 H5 / 网页')
    expect(tab('悬浮窗（推荐）').attributes('aria-selected')).toBe('true')
    expect(code()).toHaveLength(1)
    expect(code()[0]).toContain(`<script src="${origin}/widget.js"></script>`)

    await tab('全屏内嵌').trigger('click')
    expect(page.text()).toContain('直接将聊天页嵌入页面指定区域')
    expect(code()).toEqual([expect.stringContaining(`src="${origin}/chat?source=h5"`)])

    await tab('参数说明').trigger('click')
    const rows = page.findAll('tbody tr').map((row) => row.findAll('td').map((td) => td.text()))
    expect(rows.map((row) => row[0])).toEqual([
      'source',
      'bot_id',
      'title',
      'customer_name',
      'customer_phone',
    ])
    expect(rows[2]).toEqual(['title', '窗口标题', '覆盖默认标题「Corvana智能客服」'])
    expect(code()).toEqual([expect.stringContaining('/chat?source=h5&bot_id=1&title=商城客服')])
    // The example is for reading, not for copying.
    expect(page.find('.ec-copy').exists()).toBe(false)
  })

  it('moves between the tabs with the arrow keys', async () => {
    const { page, tab } = openDialog()
    const tablist = page.get('[role="tablist"]')
    await tablist.trigger('keydown', { key: 'ArrowLeft' })
    expect(tab('参数说明').attributes('aria-selected')).toBe('true')
    expect(document.activeElement).toBe(tab('参数说明').element)
    await tablist.trigger('keydown', { key: 'ArrowRight' })
    expect(tab('悬浮窗（推荐）').attributes('aria-selected')).toBe('true')
    expect(page.findAll('[role="tab"]').map((t) => t.attributes('tabindex'))).toEqual([
      '0',
      '-1',
      '-1',
    ])
  })

  it('copies the snippet and says so for 1.5 s', async () => {
    const { page, tab, code } = openDialog()
    await tab('全屏内嵌').trigger('click')
    const copy = page.get('.ec-copy')
    expect(copy.text()).toBe('复制代码')

    await copy.trigger('click')
    await vi.advanceTimersByTimeAsync(0)
    expect(clipboard).toEqual([code()[0]])
    expect(copy.text()).toBe('已复制 ✓')

    // A second copy starts the 1.5 s again.
    await vi.advanceTimersByTimeAsync(1000)
    await copy.trigger('click')
    await vi.advanceTimersByTimeAsync(1499)
    expect(copy.text()).toBe('已复制 ✓')
    await vi.advanceTimersByTimeAsync(1)
    expect(copy.text()).toBe('复制代码')
  })

  it.each([
    ['a click on the mask', '.ed-mask', 'click'],
    ['the close button', '.ed-close', 'click'],
    ['Escape', '.ed-card', 'keydown.esc'],
  ])('closes on %s, not on a click inside', async (_case, selector, event) => {
    const { page } = openDialog()
    await page.get('.ed-card').trigger('click')
    expect(page.emitted('close')).toBeUndefined()
    await page.get(selector).trigger(event)
    expect(page.emitted('close')).toHaveLength(1)
  })

  it('speaks English on every tab, outside the code itself', async () => {
    const { page, tab } = openDialog('en')
    const chinese = /[\u3000-\u303f\u4e00-\u9fff\uff00-\uffef]/
    const prose = () => {
      const card = page.get('.ed-card').element.cloneNode(true) as HTMLElement
      card.querySelectorAll('pre').forEach((pre) => pre.remove())
      return card.textContent + (card.querySelector('.ed-close')?.getAttribute('aria-label') ?? '')
    }
    for (const name of ['Launcher (recommended)', 'Full-screen iframe', 'Parameters']) {
      await tab(name).trigger('click')
      expect(prose()).not.toMatch(chinese)
    }
    expect(page.findAll('th').map((th) => th.text())).toEqual(['Param', 'Name', 'Effect'])
  })
})
