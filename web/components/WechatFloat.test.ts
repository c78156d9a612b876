import { mount } from '@vue/test-utils'
import { afterEach, describe, expect, it, vi } from 'vitest'
import WechatFloat from './WechatFloat.vue'

function mountFloat() {
  return mount(WechatFloat, { attachTo: document.body })
}
const toggle = (w: ReturnType<typeof mountFloat>) => w.get('button[aria-label="联系客服微信"]')

afterEach(() => {
  document.body.innerHTML = ''
})

describe('WechatFloat', () => {
  it('starts closed, with a labelled button', () => {
    const wrapper = mountFloat()
    expect(toggle(wrapper).text()).toBe('联系客服')
    expect(toggle(wrapper).attributes('aria-expanded')).toBe('false')
    expect(wrapper.find('.wf-card').exists()).toBe(false)
  })

  it('toggles the card with each click on the button', async () => {
    const wrapper = mountFloat()
    await toggle(wrapper).trigger('click')
    expect(wrapper.find('.wf-card').isVisible()).toBe(true)
    expect(toggle(wrapper).attributes('aria-expanded')).toBe('true')
    await toggle(wrapper).trigger('click')
    expect(wrapper.find('.wf-card').exists()).toBe(false)
  })

  it('shows the contact card and closes it with its close button', async () => {
    const wrapper = mountFloat()
    await toggle(wrapper).trigger('click')
    const card = wrapper.get('.wf-card')
    const img = card.get('img')
    expect(card.text()).toContain('客服微信')
    expect([img.attributes('src'), img.attributes('alt')]).toEqual([
      '/kefu-qr.jpg',
      '扫码添加客服微信',
    ])
    const tip = Array.from(
      card.get('.wf-tip').element.childNodes,
      (n) => n.textContent || n.nodeName,
    )
    expect(tip).toEqual(['长按 / 扫码添加客服微信', 'BR', '7×24 小时在线为您服务'])

    await card.get('button[aria-label="关闭"]').trigger('click')
    expect(wrapper.find('.wf-card').exists()).toBe(false)
  })

  it('keeps clicks inside the card from reaching the page', async () => {
    const onPageClick = vi.fn()
    document.body.addEventListener('click', onPageClick)
    const wrapper = mountFloat()
    await toggle(wrapper).trigger('click')
    onPageClick.mockClear()

    await wrapper.get('.wf-qr').trigger('click')
    expect(onPageClick).not.toHaveBeenCalled()
    expect(wrapper.find('.wf-card').exists()).toBe(true)
    document.body.removeEventListener('click', onPageClick)
  })
})
