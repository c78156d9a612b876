import { mount, type DOMWrapper, type VueWrapper } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { invoke } from '@/core/bridge'
import { pageLoad } from '@/core/pageLoad'
import { deferred } from '@/testing/deferred'
import { FakeSocket } from '@/testing/fakeSocket'
import Workbench from './Workbench.vue'
import type { MessageRecord, SessionRecord } from './workbench/api'
import { answerWith, history, mockedApi as api, session } from './workbench/testing'

vi.mock('./workbench/api')
vi.mock('./workbench/contextApi')
vi.mock('@/core/bridge', () => ({ invoke: vi.fn(() => Promise.resolve(null)) }))

const pass = (ms = 0) => vi.advanceTimersByTimeAsync(ms)
let wrapper: VueWrapper | null = null
let alerts: string[] = []

const W1 = session('w1', 'waiting', {
  customer_name: '王女士',
  source: 'wechat',
  last_message: '快递到哪了',
  unread: 2,
  wait_seconds: 48,
})
const W2 = session('w2', 'waiting', { customer_name: '访客 5821', source: '', wait_seconds: 12 })
const A1 = session('a1', 'active', { customer_name: 'John', source: 'whatsapp' })
const C1 = session('c1', 'closed', { customer_name: '赵女士', source: 'tiktok' })

/**
 * Mounts the page with `list` as the backend's list and connects its channel; `arrange` changes
 * the default answers first.
 */
async function openPage(list: SessionRecord[] = [W1, W2, A1, C1], arrange = () => {}) {
  answerWith(list)
  arrange()
  wrapper = mount(Workbench, { attachTo: document.body })
  await pass()
  FakeSocket.last().open()
  const page = wrapper
  const button = (text: string) => {
    const found = page.findAll('button').find((b) => b.text() === text)
    if (!found) throw new Error(`no button "${text}"`)
    return found
  }
  const hasButton = (text: string) => page.findAll('button').some((b) => b.text() === text)
  const item = (name: string) => {
    const found = page.findAll('.sl-item').find((b) => b.find('.sl-name').text() === name)
    if (!found) throw new Error(`no session "${name}"`)
    return found
  }
  const openSession = async (record: SessionRecord, messages: MessageRecord[] = []) => {
    api.fetchHistory.mockResolvedValueOnce(history(record, messages))
    const tab = { waiting: '排队中', active: '进行中', closed: '已结束' }[record.status] ?? ''
    await page
      .findAll('.sl-tab')
      .find((t) => t.text().startsWith(tab))!
      .trigger('click')
    await item(record.customer_name).trigger('click')
    await pass()
  }
  const input = () =>
    page.get<HTMLTextAreaElement>('textarea[placeholder="回复客户（Enter 发送）"]')
  const dialog = () => document.querySelector<HTMLElement>('[role="dialog"]')
  return { page, button, hasButton, item, openSession, input, dialog }
}

/** Clicks an element that lives outside the wrapper (dialogs are teleported to the body). */
async function click(element: Element | null | undefined) {
  if (!element) throw new Error('nothing to click')
  ;(element as HTMLElement).click()
  await pass()
}

function bodyButton(text: string): HTMLButtonElement | undefined {
  return Array.from(document.body.querySelectorAll('button')).find(
    (b) => b.textContent?.trim() === text,
  )
}

beforeEach(() => {
  vi.useFakeTimers()
  localStorage.clear()
  localStorage.setItem('cvn_token', 'tok-1')
  localStorage.setItem('cvn_role', 'agent')
  localStorage.setItem('cvn_nickname', '小王')
  window.history.replaceState(null, '', '/agent')
  FakeSocket.reset()
  vi.stubGlobal('WebSocket', FakeSocket)
  alerts = []
  vi.spyOn(window, 'alert').mockImplementation((text) => void alerts.push(String(text)))
  vi.mocked(invoke).mockClear()
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  document.body.innerHTML = ''
  vi.useRealTimers()
})

describe('start and stop', () => {
  it('loads everything, connects, refreshes every 5 s, and stops all of it when left', async () => {
    const { page } = await openPage()
    expect(FakeSocket.all.map((s) => s.url)).toEqual([
      `ws://${window.location.host}/api/agent/ws/agent?token=tok-1`,
    ])
    for (const fn of [api.fetchAgentStatus, api.fetchSkills, api.fetchTranslateLangs]) {
      expect(fn).toHaveBeenCalledTimes(1)
    }
    expect(api.fetchSessions).toHaveBeenCalledTimes(1)
    await pass(4999)
    expect(api.fetchSessions).toHaveBeenCalledTimes(1)
    await pass(1)
    expect(api.fetchSessions).toHaveBeenCalledTimes(2)
    await pass(5000)
    expect(api.fetchSessions).toHaveBeenCalledTimes(3)

    page.unmount()
    wrapper = null
    expect(FakeSocket.last().closedByPage).toBe(true)
    FakeSocket.last().drop(1006)
    await pass(60_000)
    expect(api.fetchSessions).toHaveBeenCalledTimes(3)
    expect(FakeSocket.all).toHaveLength(1)
  })

  it('shows the nickname, or "坐席" when none is stored', async () => {
    localStorage.removeItem('cvn_nickname')
    const { page } = await openPage()
    expect(page.get('.sc-nick').text()).toBe('坐席')
  })

  it('signs out when the channel closes abnormally for the sixth time in a row', async () => {
    const open = vi.spyOn(pageLoad, 'open').mockImplementation(() => {})
    await openPage()
    for (let i = 0; i < 6; i++) {
      FakeSocket.last().drop(1006)
      await pass(3000)
    }
    expect(open).toHaveBeenCalledExactlyOnceWith('/agent/login')
    expect({ ...localStorage }).toEqual({ cvn_nickname: '小王' })
  })

  it('reopens a channel that dropped while hidden as soon as the page is shown', async () => {
    let state: DocumentVisibilityState = 'visible'
    vi.spyOn(document, 'visibilityState', 'get').mockImplementation(() => state)
    const { page } = await openPage()
    state = 'hidden'
    FakeSocket.last().drop(1006)
    await pass()
    expect(page.find('.sc-offline').exists()).toBe(true)
    state = 'visible'
    document.dispatchEvent(new Event('visibilitychange'))
    expect(FakeSocket.all).toHaveLength(2)
    FakeSocket.last().open()
    await pass()
    expect(page.find('.sc-offline').exists()).toBe(false)
    // What happened while it was down is fetched at once.
    expect(api.fetchSessions).toHaveBeenCalledTimes(2)
  })

  it('draws a visitor’s new message from its frame, without loading the history again', async () => {
    const { page, openSession } = await openPage()
    await openSession(A1, [{ id: 1, sender: 'customer', content: '在吗' }])
    api.fetchHistory.mockClear()
    const message = { id: 2, sender: 'customer', content: '订单 https://shop.example/o/2' }
    FakeSocket.last().receive({ type: 'new_message', session_id: 'a1', content: '订单', message })
    await pass()
    const rows = page.findAll('.mr-row')
    expect(rows.map((row) => row.text())).toEqual(['在吗', message.content])
    expect(rows[1]!.get('a').attributes('href')).toBe('https://shop.example/o/2')
    expect(api.fetchHistory).not.toHaveBeenCalled()
    expect(api.markSessionRead).toHaveBeenCalledExactlyOnceWith('a1')
  })

  it('catches up on the open conversation after every reconnect', async () => {
    const { page, openSession } = await openPage()
    await openSession(A1, [{ id: 1, sender: 'customer', content: '在吗' }])
    for (const missed of ['还在吗', '人呢']) {
      api.fetchHistory.mockClear()
      api.fetchHistory.mockResolvedValueOnce(
        history(A1, [
          { id: 1, sender: 'customer', content: '在吗' },
          { id: 2, sender: 'customer', content: missed },
        ]),
      )
      FakeSocket.last().drop(1006)
      await pass(3000)
      FakeSocket.last().open()
      await pass()
      expect(api.fetchHistory).toHaveBeenCalledExactlyOnceWith('a1')
      expect(page.findAll('.mr-row').map((row) => row.text())).toEqual(['在吗', missed])
    }
  })
})

describe('session list', () => {
  it('shows tabs with the waiting count and each item with its details', async () => {
    const { page, item } = await openPage()
    expect(page.findAll('.sl-tab').map((t) => t.text())).toEqual(['排队中 (2)', '进行中', '已结束'])
    const first = item('王女士')
    expect(first.get('.sl-unread').text()).toBe('2')
    expect(first.get('.sl-preview').text()).toBe('快递到哪了')
    expect(first.get('.src').classes()).toContain('src-wechat')
    expect(first.get('.src').text()).toBe('公众号')
    expect(first.get('.tag').classes()).toContain('tag-waiting')
    expect(first.get('.sl-wait').text()).toBe('等 48s')
    const second = item('访客 5821')
    expect(second.find('.sl-unread').exists()).toBe(false)
    expect(second.get('.sl-preview').text()).toBe('暂无消息')
    expect([second.get('.src').text(), second.get('.src').classes()]).toEqual([
      '网页',
      ['src', 'src-web'],
    ])
  })

  it.each([
    ['进行中', 'John', 'tag-active', 'WhatsApp'],
    ['已结束', '赵女士', 'tag-closed', 'tiktok'],
  ])('the %s tab lists its own sessions', async (tab, name, tagClass, source) => {
    const { page } = await openPage()
    await page
      .findAll('.sl-tab')
      .find((t) => t.text() === tab)!
      .trigger('click')
    expect(page.findAll('.sl-name').map((n) => n.text())).toEqual([name])
    expect(page.get('.sl-item .tag').classes()).toContain(tagClass)
    expect(page.get('.sl-item .src').text()).toBe(source)
    expect(page.find('.sl-wait').exists()).toBe(false)
  })

  it('says so when a tab is empty', async () => {
    const { page } = await openPage([A1])
    expect(page.get('.sl-list').text()).toBe('暂无会话')
  })

  it('marks the open session and clears its unread counter', async () => {
    const { item, openSession } = await openPage()
    await openSession(W1)
    expect(item('王女士').classes()).toContain('selected')
    expect(item('王女士').find('.sl-unread').exists()).toBe(false)
    expect(item('访客 5821').classes()).not.toContain('selected')
  })
})

describe('conversation', () => {
  it('asks for a session when none is open', async () => {
    const { page } = await openPage()
    expect(page.get('.cv').text()).toBe('选择左侧会话开始接待')
  })

  it('renders each sender kind, escaping text and linking only web addresses', async () => {
    const { page, openSession } = await openPage()
    await openSession(A1, [
      { sender: 'system', content: '访客已转人工' },
      {
        sender: 'customer',
        content: '<img src=x onerror=alert(1)> 看 https://a.example/p?q="x"&r=1 这里',
      },
      { sender: 'ai', content: 'javascript:alert(1) 不是链接' },
      { sender: 'agent', content: 'Hello', content_original: '您好' },
    ])
    const rows = page.findAll('.mr-row')
    expect(rows.map((r) => r.classes().filter((c) => !c.startsWith('mr-')))).toEqual([
      ['system'],
      ['customer'],
      ['ai'],
      ['agent'],
    ])
    expect(rows[0]!.text()).toBe('访客已转人工')
    expect(rows[0]!.find('.mr-badge').exists()).toBe(false)

    const visitor = rows[1]!.get('.mr-text')
    expect(visitor.find('img').exists()).toBe(false)
    expect(visitor.text()).toContain('<img src=x onerror=alert(1)>')
    const links = visitor.findAll('a')
    expect(links).toHaveLength(1)
    expect(links[0]!.attributes()).toMatchObject({
      href: 'https://a.example/p?q="x"&r=1',
      target: '_blank',
      class: 'link-inline',
    })
    expect(links[0]!.attributes('rel')).toContain('noopener')

    expect(rows[2]!.get('.mr-badge').text()).toBe('AI')
    expect(rows[2]!.find('a').exists()).toBe(false)
    expect(rows[3]!.get('.mr-badge').text()).toBe('人工')
    expect(rows[3]!.get('.mr-text').text()).toBe('您好')
  })

  it.each<[string, MessageRecord, (row: Omit<DOMWrapper<Element>, 'exists'>) => void]>([
    [
      'a picture',
      { sender: 'customer', content: '', media_type: 'image', media_url: '/files/a.png' },
      (row) => {
        expect(row.get('img').attributes()).toMatchObject({ src: '/files/a.png', loading: 'lazy' })
        expect(row.get('a').attributes()).toMatchObject({ href: '/files/a.png', target: '_blank' })
      },
    ],
    [
      'a video',
      { sender: 'agent', content: '', media_type: 'video', media_url: '/files/v.mp4' },
      (row) => expect(row.get('video').attributes('controls')).toBeDefined(),
    ],
    [
      'a voice message',
      { sender: 'customer', content: '0:07', media_type: 'audio', media_url: '/files/v.wav' },
      (row) => {
        expect(row.get('audio').attributes('controls')).toBeDefined()
        expect(row.get('.mr-caption').text()).toBe('0:07')
      },
    ],
    [
      'a file',
      {
        sender: 'agent',
        content: 'x',
        media_type: 'file',
        media_url: '/files/r.pdf',
        file_name: '退款说明.pdf',
      },
      (row) => {
        expect(row.get('a').attributes()).toMatchObject({
          href: '/files/r.pdf',
          download: '退款说明.pdf',
          target: '_blank',
        })
        expect(row.get('a').text()).toContain('退款说明.pdf')
      },
    ],
    [
      'a link card without a title',
      { sender: 'agent', content: '', media_type: 'link', media_url: 'https://shop.example/r/8' },
      (row) => {
        expect(row.get('.mr-card-title').text()).toBe('https://shop.example/r/8')
        expect(row.get('.mr-card-url').text()).toBe('https://shop.example/r/8')
      },
    ],
    [
      'a media address that is not a web one',
      { sender: 'customer', content: '', media_type: 'link', media_url: 'javascript:alert(1)' },
      (row) => expect(row.find('a').exists()).toBe(false),
    ],
    [
      'an unknown kind, shown as text',
      { sender: 'customer', content: '<hello>', media_type: 'sticker' },
      (row) => expect(row.get('.mr-text').text()).toBe('<hello>'),
    ],
  ])('renders %s', async (_case, message, check) => {
    const { page, openSession } = await openPage()
    await openSession(A1, [message])
    check(page.get('.mr-row'))
  })

  it.each<[string, string, string[]]>([
    ['waiting', 'agent', ['接入会话', '邀请', '📦 订单', '🌐']],
    ['active', 'agent', ['结束会话', '邀请', '📦 订单', '🌐']],
    ['active', 'admin', ['结束会话', '抢占', '邀请', '📦 订单', '🌐']],
    ['closed', 'admin', ['📦 订单', '🌐']],
  ])('a session %s, seen by an %s, offers these actions', async (status, role, buttons) => {
    localStorage.setItem('cvn_role', role)
    const record = session('s', status, { customer_name: '客户' })
    const { page, openSession } = await openPage([record])
    await openSession(record)
    expect(page.findAll('.ch-actions button').map((b) => b.text())).toEqual(buttons)
    expect(page.get('.ch .tag').text()).toBe(
      { waiting: '排队中', active: '进行中', closed: '已结束' }[status],
    )
  })

  it('accepting opens the session again as the backend now has it', async () => {
    const { page, button, openSession } = await openPage()
    await openSession(W1)
    const taken = { ...W1, status: 'active' }
    api.fetchSessions.mockResolvedValue([taken, W2, A1])
    api.fetchHistory.mockResolvedValueOnce(history(taken))
    await button('接入会话').trigger('click')
    await pass()
    expect(api.acceptSession).toHaveBeenCalledWith('w1')
    expect(page.get('.ch .tag').text()).toBe('进行中')
    expect(page.get('textarea').attributes('disabled')).toBeUndefined()
  })

  it('shows the visitor typing and reading only for the open session', async () => {
    const { page, openSession } = await openPage()
    await openSession(A1)
    FakeSocket.last().receive({ type: 'typing', session_id: 'w1', typing: true })
    await pass()
    expect(page.get('.ch').text()).not.toContain('正在输入…')
    FakeSocket.last().receive({ type: 'typing', session_id: 'a1', typing: true })
    FakeSocket.last().receive({ type: 'read', session_id: 'a1' })
    await pass()
    expect(page.get('.ch').text()).toContain('正在输入…')
    expect(page.get('.ch').text()).toContain('客户已读')
  })
})

describe('live translation', () => {
  it('shows the translation under visitor texts, and the customer language on the button', async () => {
    const { page, openSession } = await openPage(undefined, () => {
      api.fetchTranslateLangs.mockResolvedValue({ items: [{ code: 'en', name: 'English' }] })
      api.fetchTranslateStatus.mockResolvedValue({ enabled: true, lang: 'en' })
    })
    const answer = deferred<{ translated: string }>()
    api.translateText.mockReturnValueOnce(answer.promise)
    await openSession(A1, [
      { sender: 'customer', content: 'Where is my parcel?' },
      { sender: 'agent', content: 'Checking', content_original: '我查一下' },
    ])
    expect(page.get('.mr-translation').text()).toBe('翻译中…')
    expect(page.get('button[aria-label="实时翻译"]').text()).toBe('🌐English')
    answer.resolve({ translated: '我的包裹在哪？' })
    await pass()
    expect(page.get('.mr-translation').text()).toBe('译文我的包裹在哪？')
    expect(page.findAll('.mr-translation')).toHaveLength(1)
  })
})

describe('sensitive words', () => {
  it('marks a visitor message with the flagged words it holds', async () => {
    const { page, openSession } = await openPage()
    await openSession(A1, [
      { sender: 'customer', content: '返现活动是真的吗', flagged_words: ['返现', '好评'] },
      { sender: 'ai', content: '您好' },
    ])
    expect(page.findAll('.mr-flagged').map((mark) => mark.text())).toEqual(['敏感词返现、好评'])
  })
})

describe('writing', () => {
  it('sends on Enter only for an active session, and not while an input method composes', async () => {
    const { page, input, button, openSession } = await openPage()
    await openSession(W1)
    expect(input().attributes('disabled')).toBeDefined()
    expect(button('发送').attributes('disabled')).toBeDefined()

    await openSession(A1)
    expect(button('发送').attributes('disabled')).toBeDefined()
    await input().setValue('您好')
    expect(button('发送').attributes('disabled')).toBeUndefined()
    await input().trigger('keydown', { key: 'Enter', isComposing: true })
    await input().trigger('keyup', { key: 'Enter' })
    expect(api.sendAgentMessage).not.toHaveBeenCalled()
    await input().trigger('keydown', { key: 'Enter' })
    await input().trigger('keyup', { key: 'Enter' })
    await pass()
    expect(api.sendAgentMessage).toHaveBeenCalledExactlyOnceWith({
      session_id: 'a1',
      content: '您好',
      media_type: '',
    })
    expect(page.findAll('.mr-row.agent').map((r) => r.get('.mr-text').text())).toEqual(['您好'])
    expect(input().element.value).toBe('')
  })

  it('suggests replies 600 ms after the last keystroke', async () => {
    const { page, input, openSession } = await openPage()
    await openSession(A1)
    api.suggestReplies.mockResolvedValue({ items: ['退款已提交', '请提供订单号'] })
    await input().setValue('退')
    await pass(300)
    await input().setValue('退款 ')
    await pass(599)
    expect(api.suggestReplies).not.toHaveBeenCalled()
    await pass(1)
    expect(api.suggestReplies).toHaveBeenCalledExactlyOnceWith('退款 ')
    expect(page.get('.cp-suggest').text()).toBe('AI 联想退款已提交请提供订单号')

    await page.findAll('.cp-chip')[1]!.trigger('click')
    expect(input().element.value).toBe('请提供订单号')
    expect(page.find('.cp-suggest').exists()).toBe(false)
  })

  it.each([
    ['blanks only', '   ', () => {}],
    ['a failed request', '你好', () => api.suggestReplies.mockRejectedValue(new Error('x'))],
  ])('shows no suggestions for %s', async (_case, typed, arrange) => {
    const { page, input, openSession } = await openPage()
    await openSession(A1)
    api.suggestReplies.mockResolvedValueOnce({ items: ['旧的'] })
    await input().setValue('旧')
    await pass(600)
    expect(page.find('.cp-suggest').exists()).toBe(true)
    arrange()
    await input().setValue(typed)
    await pass(600)
    expect(page.find('.cp-suggest').exists()).toBe(false)
    expect(api.suggestReplies).toHaveBeenCalledTimes(typed.trim() ? 2 : 1)
  })
})

describe('close dialog', () => {
  it.each([
    ['a category', '售后问题', '已退款 ', '售后问题：已退款 '],
    ['no category', null, '已退款', '：已退款'],
  ])('sends the summary with %s', async (_case, category, text, summary) => {
    const { page, button, openSession, dialog } = await openPage()
    await openSession(A1)
    await button('结束会话').trigger('click')
    expect(dialog()?.textContent).toContain('填写会话小结（必填）')
    expect(bodyButton('提交并结束')!.disabled).toBe(true)
    if (category) await click(bodyButton(category))
    const area = dialog()!.querySelector('textarea')!
    area.value = '   '
    area.dispatchEvent(new Event('input'))
    await pass()
    expect(bodyButton('提交并结束')!.disabled).toBe(true)
    area.value = text
    area.dispatchEvent(new Event('input'))
    await pass()
    await click(bodyButton('提交并结束'))
    expect(api.closeSession).toHaveBeenCalledExactlyOnceWith('a1', summary)
    expect(dialog()).toBeNull()
    expect(page.get('.cv').text()).toBe('选择左侧会话开始接待')
  })

  it('stays open when the close fails, and keeps its text when the mask closes it', async () => {
    const { button, openSession, dialog } = await openPage()
    await openSession(A1)
    api.closeSession.mockRejectedValue(new Error('x'))
    await button('结束会话').trigger('click')
    await click(bodyButton('投诉建议'))
    const area = dialog()!.querySelector('textarea')!
    area.value = '物流太慢'
    area.dispatchEvent(new Event('input'))
    await pass()
    await click(bodyButton('提交并结束'))
    expect(dialog()).not.toBeNull()
    expect(alerts).toEqual([])

    await click(document.querySelector('.wd-mask'))
    expect(dialog()).toBeNull()
    await button('结束会话').trigger('click')
    expect(dialog()!.querySelector('textarea')!.value).toBe('物流太慢')
    expect(bodyButton('投诉建议')!.getAttribute('aria-checked')).toBe('true')
  })
})

describe('left column tools', () => {
  it('a refused status change alerts and shows the backend’s status again', async () => {
    const { page } = await openPage()
    api.changeAgentStatus.mockRejectedValue(new Error('有进行中的会话'))
    const select = page.get<HTMLSelectElement>('select.sc-select')
    expect(select.element.value).toBe('online')
    await select.setValue('offline')
    await pass()
    expect(api.changeAgentStatus).toHaveBeenCalledWith('offline')
    expect(alerts).toEqual(['状态切换失败：有进行中的会话'])
    expect(api.fetchAgentStatus).toHaveBeenCalledTimes(2)
    expect(select.element.value).toBe('online')
    expect(select.attributes('title')).toBe('坐席状态：在线')
  })

  it('shows the presence dot and the number in service', async () => {
    const { page } = await openPage(undefined, () =>
      api.fetchAgentStatus.mockResolvedValue({ status: 'busy', active_sessions: 3 }),
    )
    expect(page.get('.sc-serving').text()).toBe('服务中 3')
    expect(page.get('.status-dot').classes()).toContain('st-busy')
  })

  it('toggling a skill twice leaves the tags as they were but marks them unsaved', async () => {
    const { page } = await openPage()
    await page.findAll('.sc-tool')[1]!.trigger('click')
    await click(bodyButton('投诉'))
    expect(page.findAll('.sc-tool')[1]!.text()).toBe('🎯 技能 1')
    await click(bodyButton('投诉'))
    expect(page.findAll('.sc-tool')[1]!.text()).toBe('🎯 技能')
    expect(document.body.textContent).toContain('技能已修改，尚未保存')
    await click(bodyButton('保存'))
    expect(api.saveSkills).toHaveBeenCalledExactlyOnceWith([])
    expect(document.querySelector('[role="dialog"]')).toBeNull()
  })

  it.each([
    ['agent', 0, '仅管理员可查看团队在线状态'],
    ['admin', 1, '小李忙碌服务中2'],
  ])('the dashboard for an %s', async (role, teamRequests, teamText) => {
    localStorage.setItem('cvn_role', role)
    const { button } = await openPage()
    api.fetchServiceLevel.mockResolvedValue({
      waiting_sessions: 4,
      avg_wait_seconds: 95.6,
      alert: true,
    })
    api.fetchQueue.mockResolvedValue({ stats: { total: 4, by_source: { web: 3, line: 1 } } })
    api.fetchTeamStatus.mockResolvedValue({
      items: [{ user_id: 2, nickname: '小李', status: 'busy', active_sessions: 2 }],
    })
    await button('📊 看板').trigger('click')
    await pass()
    const text = document.querySelector('[role="dialog"]')!.textContent!.replace(/\s+/g, '')
    expect(text).toContain('4排队中-在线坐席-进行中96s平均等待')
    expect(text).toContain('⚠排队较多且无空闲坐席/等待超时，请尽快接入')
    expect(text).toContain('共4个排队网页×3LINE×1')
    expect(text).toContain(teamText)
    expect(api.fetchTeamStatus).toHaveBeenCalledTimes(teamRequests)
  })
})

describe('in a browser', () => {
  it('never touches the desktop bridge', async () => {
    const { openSession } = await openPage()
    expect(window.__SHELL_BRIDGE__).toBeUndefined()
    await openSession(A1)
    FakeSocket.last().receive({ type: 'new_session' })
    FakeSocket.last().receive({ type: 'new_message', session_id: 'w1', content: '在吗' })
    await pass(10_000)
    expect(api.fetchSessions.mock.calls.length).toBeGreaterThan(3)
    expect(invoke).not.toHaveBeenCalled()
  })
})

describe('narrow window', () => {
  it('shows the list and the conversation one at a time', async () => {
    vi.stubGlobal('matchMedia', (query: string) => ({
      matches: query === '(max-width: 767px)',
      addEventListener: () => {},
      removeEventListener: () => {},
    }))
    const { page, openSession } = await openPage()
    expect(page.find('.wb-right').exists()).toBe(false)
    expect(page.get('.wb').classes()).toContain('wb-at-list')
    await openSession(W1)
    expect(page.get('.wb').classes()).toContain('wb-at-conversation')
    await page.get('button[aria-label="返回会话列表"]').trigger('click')
    expect(page.get('.wb').classes()).toContain('wb-at-list')
  })
})
