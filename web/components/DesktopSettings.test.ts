import { mount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'

const GEAR = 'button[aria-label="桌面端设置（后端地址）"]'

/** Mounts the component after a fresh boot, inside the desktop program unless told otherwise. */
async function mountSettings({ desktop = true } = {}) {
  if (desktop) window.__SHELL_BRIDGE__ = { invoke: vi.fn(() => Promise.resolve(null)) }
  vi.resetModules()
  const { default: DesktopSettings } = await import('./DesktopSettings.vue')
  const { pageLoad } = await import('@/core/pageLoad')
  const { DEFAULT_API_BASE } = await import('@/core/config')
  const reload = vi.spyOn(pageLoad, 'reload').mockImplementation(() => undefined)
  const alert = vi.spyOn(window, 'alert').mockImplementation(() => undefined)
  const wrapper = mount(DesktopSettings, { attachTo: document.body })

  // The dialog lives at the end of the document, outside the component's own element.
  const dialog = () => document.querySelector<HTMLElement>('[role="dialog"]')
  const field = () => document.querySelector<HTMLInputElement>('[role="dialog"] input')!
  const button = (text: string) =>
    [...document.querySelectorAll<HTMLButtonElement>('[role="dialog"] button')].find(
      (b) => b.textContent?.trim() === text,
    )!
  const settle = () => wrapper.vm.$nextTick()
  const openDialog = async () => {
    await wrapper.get(GEAR).trigger('click')
    await settle()
  }
  const type = async (text: string) => {
    field().value = text
    field().dispatchEvent(new Event('input'))
    await settle()
  }
  return {
    wrapper,
    dialog,
    field,
    button,
    settle,
    openDialog,
    type,
    reload,
    alert,
    DEFAULT_API_BASE,
  }
}

beforeEach(() => localStorage.clear())
afterEach(() => {
  delete window.__SHELL_BRIDGE__
  document.body.innerHTML = ''
})

describe('DesktopSettings', () => {
  it('renders nothing in a browser', async () => {
    const { wrapper } = await mountSettings({ desktop: false })
    expect(wrapper.html()).toBe('<!--v-if-->')
    expect(document.querySelector(GEAR)).toBeNull()
  })

  it('opens a dialog that shows the address in use, with the built-in one as placeholder', async () => {
    localStorage.setItem('cvn_desktop_api', 'https://kefu.example.com')
    const { wrapper, dialog, field, openDialog, DEFAULT_API_BASE } = await mountSettings()
    expect(wrapper.get(GEAR).attributes('title')).toBe('桌面端设置（后端地址）')
    expect(dialog()).toBeNull()

    await openDialog()
    expect(dialog()?.textContent).toContain('桌面端设置')
    expect(dialog()?.textContent).toContain('后端服务地址')
    expect(dialog()?.textContent).toContain(
      '修改后立即重载生效。开发默认连本机 8000 端口，生产环境请填服务器地址。',
    )
    expect(field().value).toBe('https://kefu.example.com')
    expect(field().placeholder).toBe(DEFAULT_API_BASE)
    expect(document.activeElement).toBe(field())
  })

  it.each([
    ['  https://kefu.example.com//  ', 'https://kefu.example.com'],
    ['http://192.168.1.20:8000/', 'http://192.168.1.20:8000'],
    ['https://kefu.example.com/cs///', 'https://kefu.example.com/cs'],
    ['HTTPS://kefu.example.com', null],
    ['Http://kefu.example.com', null],
    ['ftp://files.example.com', null],
    ['kefu.example.com', null],
    ['  ', null],
    // Nothing but a scheme is refused once the slashes are gone.
    ['https://', null],
  ])('saving %j stores %j', async (typed, stored) => {
    localStorage.setItem('cvn_desktop_api', 'https://old.example.com')
    const { dialog, button, openDialog, type, reload, alert } = await mountSettings()
    await openDialog()
    await type(typed)
    button('保存并重载').click()

    if (stored === null) {
      expect(alert).toHaveBeenCalledExactlyOnceWith('请输入以 http:// 或 https:// 开头的地址')
      expect(localStorage.getItem('cvn_desktop_api')).toBe('https://old.example.com')
      expect(reload).not.toHaveBeenCalled()
      expect(dialog()).not.toBeNull()
    } else {
      expect(alert).not.toHaveBeenCalled()
      expect(localStorage.getItem('cvn_desktop_api')).toBe(stored)
      expect(reload).toHaveBeenCalledOnce()
    }
  })

  it('saves on Enter in the field', async () => {
    const { field, openDialog, type, reload } = await mountSettings()
    await openDialog()
    await type('https://kefu.example.com/')
    field().dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true }))
    expect(localStorage.getItem('cvn_desktop_api')).toBe('https://kefu.example.com')
    expect(reload).toHaveBeenCalledOnce()
  })

  it.each([
    ['the mask', () => document.querySelector<HTMLElement>('.ds-mask')!, true],
    ['the card', () => document.querySelector<HTMLElement>('.ds-card')!, false],
    ['the field', () => document.querySelector<HTMLElement>('.ds-card input')!, false],
    [
      '取消',
      () => [...document.querySelectorAll('button')].find((b) => b.textContent === '取消')!,
      true,
    ],
  ])('a click on %s closes the dialog: %s', async (_target, target, closes) => {
    const { dialog, settle, openDialog, reload } = await mountSettings()
    await openDialog()
    target().click()
    await settle()
    expect(dialog() === null).toBe(closes)
    expect(reload).not.toHaveBeenCalled()
  })

  it('keeps unsaved text across cancel and reopen, and stores nothing', async () => {
    const { field, button, settle, openDialog, type } = await mountSettings()
    await openDialog()
    await type('https://half-typed.example')
    button('取消').click()
    await settle()
    await openDialog()
    expect(field().value).toBe('https://half-typed.example')
    expect(localStorage.getItem('cvn_desktop_api')).toBeNull()
  })
})
