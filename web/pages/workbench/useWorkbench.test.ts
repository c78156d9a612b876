import { effectScope } from 'vue'
import { flushPromises } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { pageLoad } from '@/core/pageLoad'
import { deferred } from '@/testing/deferred'
import { NEW_SESSION_ALERT, type Alert, type ShellAlerts } from './alerts'
import type { MessageRecord, SessionRecord } from './api'
import { translationLine } from './messages'
import { answerWith, history, mockedApi as api, session } from './testing'
import type { AgentEvent } from './useAgentChannel'
import {
  LIVE_WHILE_LOADING_LIMIT,
  useWorkbench,
  type Tab,
  type WorkbenchOptions,
} from './useWorkbench'

vi.mock('./api')

const scopes: Array<ReturnType<typeof effectScope>> = []
let alerts: string[] = []

function setup(list: SessionRecord[] = [], options: WorkbenchOptions = {}) {
  answerWith(list)
  const shell = { notify: vi.fn<(alert: Alert) => void>(), setTrayBadge: vi.fn() }
  const scope = effectScope()
  scopes.push(scope)
  const wb = scope.run(() => useWorkbench({ shell: shell as ShellAlerts, ...options }))!
  return { wb, shell }
}

/** Sets up with `list` loaded and, when given, the session `openId` open. */
async function loaded(list: SessionRecord[], openId?: string, options: WorkbenchOptions = {}) {
  const harness = setup(list, options)
  await harness.wb.refresh()
  if (openId) await harness.wb.open(list.find((s) => s.session_id === openId)!)
  await flushPromises()
  harness.shell.setTrayBadge.mockClear()
  api.fetchSessions.mockClear()
  api.fetchHistory.mockClear()
  return harness
}

beforeEach(() => {
  vi.useFakeTimers()
  alerts = []
  vi.spyOn(window, 'alert').mockImplementation((text) => void alerts.push(String(text)))
})
afterEach(() => {
  for (const scope of scopes.splice(0)) scope.stop()
  vi.useRealTimers()
})

const W1 = session('w1', 'waiting', { customer_name: '王女士' })
const W2 = session('w2', 'waiting', { customer_name: '' })
const A1 = session('a1', 'active', { customer_name: '李先生', unread: 3 })
const C1 = session('c1', 'closed')

describe('refresh', () => {
  it.each<[string, Tab, SessionRecord[], number]>([
    ['two waiting, shown on the waiting tab', 'waiting', [W1, W2, A1], 2],
    ['two waiting, shown on the active tab', 'active', [W1, A1, W2], 2],
    ['two waiting, shown on the closed tab', 'closed', [C1, W1, W2, A1], 2],
    ['nothing waiting', 'waiting', [A1, C1], 0],
    ['an empty list', 'active', [], 0],
    [
      'statuses that only look like waiting',
      'waiting',
      [session('x', 'Waiting'), session('y', 'waiting ')],
      0,
    ],
  ])('%s: the badge shows %#', async (_case, tab, list, count) => {
    const { wb, shell } = setup(list)
    wb.tab.value = tab
    await wb.refresh()
    expect(wb.sessions.value.map((s) => s.session_id)).toEqual(list.map((s) => s.session_id))
    expect(shell.setTrayBadge).toHaveBeenCalledExactlyOnceWith(count)
  })

  it('sends the count again on every refresh, even when unchanged', async () => {
    const { wb, shell } = setup([W1])
    await wb.refresh()
    await wb.refresh()
    expect(shell.setTrayBadge.mock.calls).toEqual([[1], [1]])
  })

  it('keeps the last good list and the badge when a refresh fails', async () => {
    const { wb, shell } = await loaded([W1, A1])
    api.fetchSessions.mockRejectedValueOnce(new Error('网络错误'))
    await wb.refresh()
    expect(wb.sessions.value).toHaveLength(2)
    expect(shell.setTrayBadge).not.toHaveBeenCalled()
    expect(alerts).toEqual([])
  })

  it('shows each tab in the order the backend sent', async () => {
    const { wb } = await loaded([A1, W1, C1, W2])
    expect(wb.tabSessions.value.map((s) => s.session_id)).toEqual(['w1', 'w2'])
    wb.tab.value = 'active'
    expect(wb.tabSessions.value.map((s) => s.session_id)).toEqual(['a1'])
  })
})

describe('channel events', () => {
  const LONG = '一二三四五六七八九十'.repeat(4) + '多'
  const EMOJI = '😀'.repeat(41)

  it.each<[string, string | null, AgentEvent, Alert[], number]>([
    ['a new session', 'a1', { type: 'new_session' }, [NEW_SESSION_ALERT], 0],
    [
      'a message in another session',
      'a1',
      { type: 'new_message', session_id: 'w1', content: '在吗' },
      [{ title: '新消息', body: '王女士：在吗' }],
      0,
    ],
    [
      'a message while no session is open',
      null,
      { type: 'new_message', session_id: 'w1', content: '在吗' },
      [{ title: '新消息', body: '王女士：在吗' }],
      0,
    ],
    [
      'a message from a visitor without a name',
      'a1',
      { type: 'new_message', session_id: 'w2', content: '在吗' },
      [{ title: '新消息', body: '客户：在吗' }],
      0,
    ],
    [
      'a message in a session not in the list',
      'a1',
      { type: 'new_message', session_id: 'zz', content: '在吗' },
      [{ title: '新消息', body: '客户：在吗' }],
      0,
    ],
    [
      'a message without text',
      null,
      { type: 'new_message', session_id: 'w1', content: '' },
      [{ title: '新消息', body: '王女士：（消息）' }],
      0,
    ],
    [
      'a message of 41 characters',
      null,
      { type: 'new_message', session_id: 'w1', content: LONG },
      [{ title: '新消息', body: `王女士：${LONG.slice(0, 40)}` }],
      0,
    ],
    [
      'a message of 41 emoji',
      null,
      { type: 'new_message', session_id: 'w1', content: EMOJI },
      [{ title: '新消息', body: `王女士：${'😀'.repeat(40)}` }],
      0,
    ],
    [
      'a message in the open session',
      'a1',
      { type: 'new_message', session_id: 'a1', content: 'x' },
      [],
      1,
    ],
    ['a session taken by someone', 'a1', { type: 'session_taken' }, [], 0],
    ['an update of the open session', 'a1', { type: 'message_update', session_id: 'a1' }, [], 1],
    ['an update of another session', 'a1', { type: 'message_update', session_id: 'w1' }, [], 0],
  ])('%s', async (_case, openId, event, notified, reloads) => {
    const { wb, shell } = await loaded([W1, W2, A1], openId ?? undefined)
    wb.handleEvent(event)
    await flushPromises()
    expect(shell.notify.mock.calls.map(([alert]) => alert)).toEqual(notified)
    expect(api.fetchSessions).toHaveBeenCalledTimes(1)
    expect(api.fetchHistory).toHaveBeenCalledTimes(reloads)
  })

  it.each<[string, AgentEvent[], boolean, boolean]>([
    [
      'typing in the open session',
      [{ type: 'typing', session_id: 'a1', typing: true }],
      true,
      false,
    ],
    [
      'typing that stopped',
      [
        { type: 'typing', session_id: 'a1', typing: true },
        { type: 'typing', session_id: 'a1', typing: false },
      ],
      false,
      false,
    ],
    [
      'typing in another session',
      [{ type: 'typing', session_id: 'w1', typing: true }],
      false,
      false,
    ],
    ['read in the open session', [{ type: 'read', session_id: 'a1' }], false, true],
    ['read in another session', [{ type: 'read', session_id: 'w1' }], false, false],
  ])('%s', async (_case, events, typing, read) => {
    const { wb, shell } = await loaded([W1, A1], 'a1')
    for (const event of events) wb.handleEvent(event)
    expect([wb.typing.value, wb.read.value]).toEqual([typing, read])
    expect(api.fetchSessions).not.toHaveBeenCalled()
    expect(shell.notify).not.toHaveBeenCalled()
  })

  it('takes the typing hint down when no frame confirms it for 10 s, and on opening', async () => {
    const { wb } = await loaded([W1, A1], 'a1')
    wb.handleEvent({ type: 'typing', session_id: 'a1', typing: true })
    vi.advanceTimersByTime(9999)
    wb.handleEvent({ type: 'typing', session_id: 'a1', typing: true })
    vi.advanceTimersByTime(9999)
    expect(wb.typing.value).toBe(true)
    vi.advanceTimersByTime(1)
    expect(wb.typing.value).toBe(false)

    wb.handleEvent({ type: 'typing', session_id: 'a1', typing: true })
    wb.handleEvent({ type: 'read', session_id: 'a1' })
    await wb.open(W1)
    expect([wb.typing.value, wb.read.value]).toEqual([false, false])
  })

  it('works without the desktop program', async () => {
    answerWith([W1])
    const scope = effectScope()
    scopes.push(scope)
    const wb = scope.run(() => useWorkbench())!
    wb.handleEvent({ type: 'new_session' })
    wb.handleEvent({ type: 'new_message', session_id: 'w1', content: 'x' })
    await flushPromises()
    expect(wb.sessions.value).toEqual([W1])
  })
})

describe('opening a session', () => {
  it('shows the history, clears the unread counter and leaves the list order alone', async () => {
    const { wb } = await loaded([W1, A1])
    api.fetchHistory.mockResolvedValueOnce({
      ...history(A1, [{ sender: 'customer', content: '你好' }]),
      track: { ip: '10.0.0.1' },
    })
    expect(await wb.open(A1)).toBe(true)
    expect(api.fetchHistory).toHaveBeenCalledWith('a1')
    expect(wb.current.value?.session_id).toBe('a1')
    expect(wb.messages.value.map((m) => m.content)).toEqual(['你好'])
    expect(wb.track.value).toEqual({ ip: '10.0.0.1' })
    expect(wb.sessions.value.map((s) => [s.session_id, s.unread ?? 0])).toEqual([
      ['w1', 0],
      ['a1', 0],
    ])
  })

  it('leaves the column as it was when the history does not load', async () => {
    const { wb } = await loaded([W1, A1], 'w1')
    api.fetchHistory.mockRejectedValueOnce(new Error('x'))
    expect(await wb.open(A1)).toBe(false)
    expect(wb.current.value?.session_id).toBe('w1')
    expect(wb.sessions.value.find((s) => s.session_id === 'a1')?.unread).toBe(3)
  })

  it('shows the session chosen last, whichever history arrives last', async () => {
    const { wb } = await loaded([W1, A1])
    const slow = deferred<ReturnType<typeof history>>()
    api.fetchHistory.mockReturnValueOnce(slow.promise)
    const first = wb.open(W1)
    await wb.open(A1)
    slow.resolve(history(W1))
    expect(await first).toBe(false)
    expect(wb.current.value?.session_id).toBe('a1')
  })

  it('keeps what was typed for each session', async () => {
    const { wb } = await loaded([W1, A1], 'a1')
    wb.draft.value = '稍等，我查一下'
    await wb.open(W1)
    expect(wb.draft.value).toBe('')
    await wb.open(A1)
    expect(wb.draft.value).toBe('稍等，我查一下')
  })
})

describe("a visitor's message from its live frame", () => {
  const stored = (id: number, content = `第${id}条`): MessageRecord & { id: number } => ({
    id,
    sender: 'customer',
    content,
  })
  const frame = (sessionId: string, message: MessageRecord & { id: number }): AgentEvent => ({
    type: 'new_message',
    session_id: sessionId,
    content: message.content,
    message,
  })

  /** Runs what the frame left for after the current task, and what that started. */
  async function settle() {
    await vi.advanceTimersByTimeAsync(0)
    await flushPromises()
  }

  /** A1 open with the stored messages `ids`. */
  async function openWith(ids: number[]) {
    const harness = await loaded([W1, A1])
    api.fetchHistory.mockResolvedValueOnce(
      history(
        A1,
        ids.map((id) => stored(id)),
      ),
    )
    await harness.wb.open(A1)
    await flushPromises()
    api.fetchHistory.mockClear()
    api.fetchSessions.mockClear()
    const ids_ = () => harness.wb.messages.value.map((m) => m.id)
    return { ...harness, ids: ids_ }
  }

  it.each<[string, number[], number, number[], number, boolean]>([
    ['a newer message is the new last row', [1, 2], 3, [1, 2, 3], 0, true],
    ['a message shown already is not shown twice', [1, 2], 2, [1, 2], 0, false],
    ['a message older than a row shown is placed by the history', [1, 3], 2, [1, 2, 3], 1, true],
  ])('%s', async (_case, shown, id, after, reloads, scrolled) => {
    const { wb, ids } = await openWith(shown)
    api.fetchHistory.mockResolvedValueOnce(
      history(
        A1,
        after.map((n) => stored(n)),
      ),
    )
    const scrolls = wb.scrollSignal.value
    wb.handleEvent(frame('a1', stored(id)))
    if (reloads === 0) {
      expect(ids()).toEqual(after)
      // The row is drawn before the read mark and the list's refresh take the machine's time.
      expect(api.markSessionRead).not.toHaveBeenCalled()
    }
    await settle()
    expect(ids()).toEqual(after)
    expect(api.fetchHistory).toHaveBeenCalledTimes(reloads)
    // The list learns of the message once it is marked read, so it shows no unread counter.
    expect(api.fetchSessions).toHaveBeenCalledTimes(1)
    if (reloads === 0) {
      expect(api.markSessionRead).toHaveBeenCalledExactlyOnceWith('a1')
      expect(api.markSessionRead.mock.invocationCallOrder[0]).toBeLessThan(
        api.fetchSessions.mock.invocationCallOrder[0]!,
      )
    }
    expect(wb.scrollSignal.value > scrolls).toBe(scrolled)
  })

  it('the list still refreshes when marking read fails', async () => {
    const { wb, ids } = await openWith([1])
    api.markSessionRead.mockRejectedValueOnce(new Error('down'))
    wb.handleEvent(frame('a1', stored(2)))
    await settle()
    expect(ids()).toEqual([1, 2])
    expect(api.fetchSessions).toHaveBeenCalledTimes(1)
  })

  it.each<[string, number[]]>([
    ['read before the live message was stored', [1]],
    ['read after it', [1, 2]],
  ])('a history load on its way, %s, shows it once', async (_case, answered) => {
    const { wb, ids } = await openWith([1])
    const slow = deferred<ReturnType<typeof history>>()
    api.fetchHistory.mockReturnValueOnce(slow.promise)
    const reload = wb.reloadHistory()
    wb.handleEvent(frame('a1', stored(2)))
    expect(ids()).toEqual([1, 2])
    slow.resolve(
      history(
        A1,
        answered.map((n) => stored(n)),
      ),
    )
    await reload
    expect(ids()).toEqual([1, 2])
  })

  it('a message that comes while its conversation is being opened is in it once open', async () => {
    const { wb } = await loaded([W1, A1], 'w1')
    const slow = deferred<ReturnType<typeof history>>()
    api.fetchHistory.mockReturnValueOnce(slow.promise)
    const opening = wb.open(A1)
    wb.handleEvent(frame('a1', stored(2)))
    wb.handleEvent(frame('w1', stored(7)))
    slow.resolve(history(A1, [stored(1)]))
    await opening
    expect(wb.messages.value.map((m) => m.id)).toEqual([1, 2])
  })

  it('a load that missed more messages than it keeps is made again', async () => {
    const { wb, ids } = await openWith([1])
    const slow = deferred<ReturnType<typeof history>>()
    api.fetchHistory.mockReturnValueOnce(slow.promise)
    const reload = wb.reloadHistory()
    const more = Array.from({ length: LIVE_WHILE_LOADING_LIMIT + 1 }, (_, i) => stored(i + 2))
    for (const message of more) wb.handleEvent(frame('a1', message))
    const all = [stored(1), ...more]
    api.fetchHistory.mockResolvedValueOnce(history(A1, all))
    slow.resolve(history(A1, [stored(1)]))
    await reload
    await flushPromises()
    expect(api.fetchHistory).toHaveBeenCalledTimes(2)
    expect(ids()).toEqual(all.map((m) => m.id))
  })

  it('catching up after the channel was down loads the list and the open conversation', async () => {
    const { wb, ids } = await openWith([1])
    api.fetchHistory.mockResolvedValueOnce(history(A1, [stored(1), stored(2)]))
    await wb.catchUp()
    expect(api.fetchSessions).toHaveBeenCalledTimes(1)
    expect(ids()).toEqual([1, 2])
  })
})

describe('recommend next', () => {
  const NEXT = session('w9', 'waiting')

  it.each<[string, () => void, string[], string | null]>([
    [
      'nothing waiting',
      () => api.recommendNext.mockResolvedValue({ session_id: '' }),
      ['当前没有可接入的排队会话'],
      null,
    ],
    [
      'an answer without an id',
      () => api.recommendNext.mockResolvedValue({}),
      ['当前没有可接入的排队会话'],
      null,
    ],
    [
      'an empty answer',
      () => api.recommendNext.mockResolvedValue(null),
      ['当前没有可接入的排队会话'],
      null,
    ],
    [
      'a session in the list',
      () => api.recommendNext.mockResolvedValue({ session_id: 'w1' }),
      [],
      'w1',
    ],
    [
      'a session that only a refresh brings',
      () => {
        api.recommendNext.mockResolvedValue({ session_id: 'w9' })
        api.fetchSessions.mockResolvedValue([W1, NEXT])
      },
      [],
      'w9',
    ],
    [
      'a session gone even after a refresh',
      () => api.recommendNext.mockResolvedValue({ session_id: 'w9' }),
      ['推荐会话已接入或结束，请刷新会话列表'],
      null,
    ],
    [
      'a failed request',
      () => api.recommendNext.mockRejectedValue(new Error('坐席未上线')),
      ['智能推荐失败：坐席未上线'],
      null,
    ],
  ])('%s', async (_case, arrange, alerted, opened) => {
    const { wb } = await loaded([W1, A1])
    wb.tab.value = 'closed'
    arrange()
    await wb.recommendNext()
    expect(alerts).toEqual(alerted)
    expect(wb.current.value?.session_id ?? null).toBe(opened)
    expect(wb.tab.value).toBe(opened ? 'waiting' : 'closed')
    expect(wb.recommending.value).toBe(false)
    // Taking the session is still the agent's own step.
    expect(api.acceptSession).not.toHaveBeenCalled()
  })

  it('ignores clicks while it runs', async () => {
    const { wb } = await loaded([W1])
    const answer = deferred<{ session_id: string }>()
    api.recommendNext.mockReturnValue(answer.promise)
    const running = wb.recommendNext()
    expect(wb.recommending.value).toBe(true)
    await wb.recommendNext()
    answer.resolve({ session_id: 'w1' })
    await running
    expect(api.recommendNext).toHaveBeenCalledTimes(1)
  })
})

describe('send', () => {
  it('shows the message at once and sends it as text', async () => {
    const { wb } = await loaded([A1], 'a1')
    wb.draft.value = '  您好，请稍等  '
    await wb.send()
    expect(api.sendAgentMessage).toHaveBeenCalledExactlyOnceWith({
      session_id: 'a1',
      content: '您好，请稍等',
      media_type: '',
    })
    expect(wb.messages.value.map((m) => [m.sender, m.content])).toEqual([['agent', '您好，请稍等']])
    expect(wb.draft.value).toBe('')
  })

  it.each([
    ['nothing typed meanwhile', '', '退款已提交'],
    ['the agent went on typing', '还有别的问题吗', '退款已提交\n还有别的问题吗'],
  ])('takes a refused message back, %s', async (_case, typedMeanwhile, draft) => {
    const { wb } = await loaded([A1], 'a1')
    const answer = deferred<unknown>()
    api.sendAgentMessage.mockReturnValueOnce(answer.promise)
    wb.draft.value = '退款已提交'
    const sending = wb.send()
    expect(wb.messages.value).toHaveLength(1)
    wb.draft.value = typedMeanwhile
    answer.reject(new Error('会话已结束'))
    await sending
    expect(wb.messages.value).toEqual([])
    expect(wb.draft.value).toBe(draft)
    expect(alerts).toEqual(['发送失败：会话已结束'])
  })

  it('keeps a refused message for its own session when the agent moved on', async () => {
    const { wb } = await loaded([W1, A1], 'a1')
    const answer = deferred<unknown>()
    api.sendAgentMessage.mockReturnValueOnce(answer.promise)
    wb.draft.value = '退款已提交'
    const sending = wb.send()
    await wb.open(W1)
    answer.reject(new Error('x'))
    await sending
    expect(wb.draft.value).toBe('')
    await wb.open(A1)
    expect(wb.draft.value).toBe('退款已提交')
  })

  it.each([
    ['blanks only', 'a1', '   '],
    ['no session open', null, '你好'],
  ])('sends nothing for %s', async (_case, openId, text) => {
    const { wb } = await loaded([A1], openId ?? undefined)
    wb.draft.value = text
    await wb.send()
    expect(api.sendAgentMessage).not.toHaveBeenCalled()
    expect(wb.messages.value).toEqual([])
  })
})

describe('accept, take over, invite and close', () => {
  it('accept takes the session and opens it again with its new record', async () => {
    const { wb } = await loaded([W1, A1], 'w1')
    const taken = { ...W1, status: 'active' }
    api.fetchSessions.mockResolvedValue([taken, A1])
    api.fetchHistory.mockResolvedValue(history(taken))
    await wb.accept()
    expect(api.acceptSession).toHaveBeenCalledExactlyOnceWith('w1')
    expect(api.fetchSessions).toHaveBeenCalledTimes(1)
    expect(api.fetchHistory).toHaveBeenCalledWith('w1')
    expect(wb.current.value?.status).toBe('active')
  })

  it('accept reopens a session that left the list meanwhile', async () => {
    const { wb } = await loaded([W1, A1], 'w1')
    api.fetchSessions.mockResolvedValue([A1])
    await wb.accept()
    expect(api.fetchHistory).toHaveBeenCalledExactlyOnceWith('w1')
    expect(wb.current.value?.session_id).toBe('w1')
  })

  it('a failed accept changes nothing and says nothing', async () => {
    const { wb } = await loaded([W1], 'w1')
    api.acceptSession.mockRejectedValue(new Error('已被接入'))
    await wb.accept()
    expect(api.fetchSessions).not.toHaveBeenCalled()
    expect(wb.current.value?.status).toBe('waiting')
    expect(alerts).toEqual([])
  })

  it.each<[string, boolean, Error | null, string[], boolean]>([
    ['declined', false, null, [], false],
    ['confirmed', true, null, [], true],
    ['refused by the backend', true, new Error('无权限'), ['接管失败：无权限'], false],
  ])('take over, %s', async (_case, confirmed, failure, alerted, reopened) => {
    const { wb } = await loaded([A1], 'a1', { role: 'admin' })
    const confirm = vi.spyOn(window, 'confirm').mockReturnValue(confirmed)
    if (failure) api.takeOverSession.mockRejectedValue(failure)
    await wb.takeOver()
    expect(confirm).toHaveBeenCalledWith('确认强制接管该会话？原坐席将收到「会话被接走」通知。')
    expect(api.takeOverSession).toHaveBeenCalledTimes(confirmed ? 1 : 0)
    expect(alerts).toEqual(alerted)
    expect(api.fetchHistory).toHaveBeenCalledTimes(reopened ? 1 : 0)
  })

  it.each<[string, string | null, Error | null, string | null, string[]]>([
    ['cancelled', null, null, null, []],
    ['blank', '   ', null, null, []],
    ['a text', ' 您好，有什么可以帮您？ ', null, '您好，有什么可以帮您？', []],
    ['refused', '在吗', new Error('访客已离开'), '在吗', ['发送失败：访客已离开']],
  ])('invite, %s', async (_case, typed, failure, sent, alerted) => {
    const { wb } = await loaded([A1], 'a1')
    const prompt = vi.spyOn(window, 'prompt').mockReturnValue(typed)
    if (failure) api.inviteVisitor.mockRejectedValue(failure)
    await wb.invite()
    expect(prompt).toHaveBeenCalledWith(
      '请输入要主动发送给访客的消息：',
      '您好，请问有什么可以帮您？',
    )
    expect(api.inviteVisitor.mock.calls).toEqual(sent ? [['a1', sent]] : [])
    expect(alerts).toEqual(alerted)
    // Nothing is shown until the history comes again.
    expect(wb.messages.value).toEqual([])
  })

  it('close ends the session, refreshes and leaves no session open', async () => {
    const { wb } = await loaded([A1], 'a1')
    wb.draft.value = '再见'
    expect(await wb.close('售后问题：已退款')).toBe(true)
    expect(api.closeSession).toHaveBeenCalledExactlyOnceWith('a1', '售后问题：已退款')
    expect(api.fetchSessions).toHaveBeenCalledTimes(1)
    expect(wb.current.value).toBeNull()
    expect(wb.messages.value).toEqual([])
  })

  it('a failed close keeps the session open and says nothing', async () => {
    const { wb } = await loaded([A1], 'a1')
    api.closeSession.mockRejectedValue(new Error('x'))
    expect(await wb.close('：x')).toBe(false)
    expect(wb.current.value?.session_id).toBe('a1')
    expect(alerts).toEqual([])
  })

  it('sign-out forgets the token and the role, keeps the nickname, and loads the login page', () => {
    localStorage.setItem('cvn_token', 't')
    localStorage.setItem('cvn_role', 'agent')
    localStorage.setItem('cvn_nickname', '小王')
    const open = vi.spyOn(pageLoad, 'open').mockImplementation(() => {})
    const { wb } = setup()
    wb.signOut()
    expect({ ...localStorage }).toEqual({ cvn_nickname: '小王' })
    expect(open).toHaveBeenCalledExactlyOnceWith('/agent/login')
    localStorage.clear()
  })
})

describe('translation', () => {
  const VISITOR = session('v1', 'active')
  const OTHER = session('v2', 'active')
  const MESSAGES = [
    { sender: 'customer', content: 'Hello' },
    { sender: 'ai', content: 'Hi there' },
    { sender: 'customer', content: 'OK' },
    { sender: 'customer', content: '' },
    { sender: 'customer', content: 'Refund?' },
  ]
  const TRANSLATIONS: Record<string, string> = { Hello: '你好', 'Refund?': '退款？' }

  async function translated(enabled = true) {
    const harness = setup([VISITOR, OTHER])
    api.fetchHistory.mockImplementation(async (id) =>
      history(id === 'v1' ? VISITOR : OTHER, id === 'v1' ? MESSAGES : [MESSAGES[0]!]),
    )
    api.fetchTranslateStatus.mockImplementation(async (id) => ({
      enabled: id === 'v1' && enabled,
      lang: 'en',
    }))
    api.translateText.mockImplementation(async (text) => {
      if (text === 'OK') throw new Error('x')
      return { translated: TRANSLATIONS[text] ?? '' }
    })
    await harness.wb.open(VISITOR)
    await flushPromises()
    const lines = () =>
      harness.wb.messages.value.map((m) => {
        const line = translationLine(m, harness.wb.translation.enabled.value)
        return line && !line.pending ? line.text : null
      })
    return { ...harness, lines }
  }

  it('translates the visitor’s texts one by one into the agent’s language', async () => {
    const { lines } = await translated()
    expect(api.translateText.mock.calls).toEqual([
      ['Hello', 'zh'],
      ['OK', 'zh'],
      ['Refund?', 'zh'],
    ])
    // A failed translation, or one equal to the text, shows no line.
    expect(lines()).toEqual(['你好', null, null, null, '退款？'])
  })

  it('does not ask again for what a history reload brings back', async () => {
    const { wb, lines } = await translated()
    api.translateText.mockClear()
    wb.handleEvent({ type: 'new_message', session_id: 'v1', content: 'Refund?' })
    await flushPromises()
    expect(api.translateText).not.toHaveBeenCalled()
    expect(lines()).toEqual(['你好', null, null, null, '退款？'])
  })

  it('a live message with a text translated before shows that translation at once', async () => {
    const { wb, lines } = await translated()
    api.translateText.mockClear()
    const message = { id: 99, sender: 'customer', content: 'Hello' }
    wb.handleEvent({ type: 'new_message', session_id: 'v1', content: 'Hello', message })
    expect(lines()).toEqual(['你好', null, null, null, '退款？', '你好'])
    await flushPromises()
    expect(api.translateText).not.toHaveBeenCalled()
  })

  it('shows a session with translation off untranslated after one with it on', async () => {
    const { wb, lines } = await translated()
    await wb.open(OTHER)
    await flushPromises()
    expect(wb.translation.enabled.value).toBe(false)
    expect(lines()).toEqual([null])
  })

  it('turning it on sends the setting and translates what is pending', async () => {
    const { wb, lines } = await translated(false)
    expect(api.translateText).not.toHaveBeenCalled()
    await wb.translation.setEnabled(true)
    expect(api.toggleTranslate).toHaveBeenCalledExactlyOnceWith('v1', true, 'en')
    expect(lines()).toEqual(['你好', null, null, null, '退款？'])
  })

  it('a refused setting alerts and keeps the switch where the agent put it', async () => {
    const { wb } = await translated(false)
    api.toggleTranslate.mockRejectedValue(new Error('未开通翻译'))
    await wb.translation.setCustomerLang('ja')
    expect(alerts).toEqual(['翻译设置失败：未开通翻译'])
    expect(wb.translation.customerLang.value).toBe('ja')
    expect(api.toggleTranslate).toHaveBeenCalledWith('v1', false, 'ja')
  })
})
