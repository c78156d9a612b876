import { effectScope } from 'vue'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { FakeSocket } from '@/testing/fakeSocket'
import { startSession, type SessionStartAnswer } from './api'
import { NEW_SESSION } from './testing'
import { useVisitorChannel, type VisitorChannelOptions } from './useVisitorChannel'

vi.mock('./api', () => ({ startSession: vi.fn() }))

const started = vi.mocked(startSession)
const scopes: Array<ReturnType<typeof effectScope>> = []

function setup(options: Partial<VisitorChannelOptions> = {}) {
  const scope = effectScope()
  scopes.push(scope)
  const channel = scope.run(() =>
    useVisitorChannel({
      page: {
        href: 'https://shop.example/chat',
        query: new URLSearchParams(''),
        referrer: '',
        userAgent: 'test',
      },
      lang: 'zh',
      channelUrl: (id) => `ws://backend.test/api/ws/chat/${id}`,
      WebSocket: FakeSocket,
      random: () => 0,
      ...options,
    }),
  )!
  const notices = () =>
    channel.messages.value.filter((m) => m.sender === 'system').map((m) => m.content)
  const shown = () =>
    channel.messages.value.filter((m) => m.sender !== 'system').map((m) => m.content)
  return { scope, channel, notices, shown }
}

/** Lets pending answers settle and `ms` of time pass. */
const pass = (ms = 0) => vi.advanceTimersByTimeAsync(ms)

/** Starts and opens the first socket. */
async function connected(options: Partial<VisitorChannelOptions> = {}) {
  const harness = setup(options)
  await harness.channel.start()
  FakeSocket.last().open()
  return harness
}

beforeEach(() => {
  vi.useFakeTimers()
  localStorage.clear()
  FakeSocket.reset()
  started.mockReset()
  started.mockResolvedValue(NEW_SESSION)
})
afterEach(() => {
  for (const scope of scopes.splice(0)) scope.stop()
  vi.useRealTimers()
})

describe('session start', () => {
  it('stores the visitor id once and the session id, and connects to that session', async () => {
    const { channel, notices } = setup({ random: () => 0.123456789 })
    await channel.start()

    const clientId = localStorage.getItem('cvn_client_id')
    expect(clientId).toMatch(/^c[0-9a-z]+$/)
    expect(started).toHaveBeenCalledWith(
      expect.objectContaining({ client_id: clientId, session_id: '', lang: 'zh' }),
    )
    expect(localStorage.getItem('cvn_session_id')).toBe('s-1')
    expect(FakeSocket.last().url).toBe('ws://backend.test/api/ws/chat/s-1')
    expect(channel.quickQuestions.value).toEqual(NEW_SESSION.quick_questions)
    expect(notices()).toEqual(['您好，我是智能客服小薇'])

    // The next visit keeps the visitor id and continues the stored session.
    const again = setup()
    await again.channel.start()
    expect(started).toHaveBeenLastCalledWith(
      expect.objectContaining({ client_id: clientId, session_id: 's-1' }),
    )
  })

  it.each([
    ['a new session', { reused: false }, ['您好，我是智能客服小薇']],
    ['a resumed session', { reused: true }, []],
    ['an empty welcome', { welcome: '' }, []],
  ])('shows the welcome for %s only', async (_case, answer, expected) => {
    started.mockResolvedValue({ ...NEW_SESSION, ...answer })
    const { channel, notices } = setup()
    await channel.start()
    expect(notices()).toEqual(expected)
  })

  it('never shows the welcome again after a reconnect', async () => {
    const { notices } = await connected()
    FakeSocket.last().drop()
    await pass(800)
    FakeSocket.last().open()
    expect(started).toHaveBeenCalledTimes(2)
    expect(notices()).toEqual(['您好，我是智能客服小薇'])
  })

  it('takes the status of each start, also of a reconnect', async () => {
    const { channel } = await connected()
    started.mockResolvedValue({ ...NEW_SESSION, status: 'waiting' })
    FakeSocket.last().drop()
    await pass(800)
    expect(channel.status.value).toBe('waiting')
  })
})

describe('reconnect delays', () => {
  const BASES = [800, 1500, 3000, 5000, 8000, 13000, 20000, 30000, 30000, 30000]

  it.each([
    [0, 1],
    [0.5, 1.2],
    [1, 1.4], // the largest extra a random source can give
  ])('with random %f each wait is %f × the table', async (random, factor) => {
    started.mockRejectedValue(new Error('网络错误'))
    const { channel } = setup({ random: () => random })
    await channel.start()
    expect(channel.networkBar.value).toBe(true)

    for (const [i, base] of BASES.entries()) {
      const delay = base * factor
      await pass(delay - 1)
      expect(started, `retry ${i + 1} too early`).toHaveBeenCalledTimes(i + 1)
      await pass(1)
      expect(started, `retry ${i + 1} missing`).toHaveBeenCalledTimes(i + 2)
      expect(channel.attempts.value).toBe(i + 1)
    }
  })

  it('starts counting again after a successful open', async () => {
    started.mockRejectedValueOnce(new Error('x')).mockRejectedValueOnce(new Error('x'))
    const { channel } = setup()
    await channel.start()
    await pass(800 + 1500)
    expect(channel.attempts.value).toBe(2)
    FakeSocket.last().open()
    expect([channel.attempts.value, channel.networkBar.value]).toEqual([0, false])

    FakeSocket.last().drop()
    expect(channel.networkBar.value).toBe(true)
    await pass(799)
    expect(started).toHaveBeenCalledTimes(3)
    await pass(1)
    expect(started).toHaveBeenCalledTimes(4)
  })

  it.each([
    [0, false], // back 800 ms after the loss
    [1, false], // 800 + 1500 ms
    [2, true], // 800 + 1500 + 3000 ms: more than 5 s
  ])('after %i failed starts says "reconnected": %s', async (failures, notice) => {
    const { channel, notices } = await connected()
    for (let i = 0; i < failures; i++) started.mockRejectedValueOnce(new Error('x'))
    FakeSocket.last().drop()
    await pass([800, 2300, 5300][failures])
    expect(started).toHaveBeenCalledTimes(failures + 2)
    FakeSocket.last().open()
    expect(notices().includes('已重新连接，您可以继续咨询')).toBe(notice)
    expect(channel.networkBar.value).toBe(false)
  })
})

describe('reconnect now', () => {
  it('skips the wait when the channel is down, and only then', async () => {
    const { channel } = await connected()
    channel.reconnectNow()
    expect(started).toHaveBeenCalledTimes(1)

    FakeSocket.last().drop()
    channel.reconnectNow()
    channel.reconnectNow() // a second trigger while the first start is under way
    await pass()
    expect(started).toHaveBeenCalledTimes(2)
    expect(channel.attempts.value).toBe(1)
    channel.reconnectNow() // the new socket is connecting
    await pass(60_000) // and the scheduled reconnect was cancelled
    expect(started).toHaveBeenCalledTimes(2)
    expect(FakeSocket.all).toHaveLength(2)
  })
})

describe('heartbeat', () => {
  it('pings after 25 s of silence and reconnects when nothing answers within 12 s', async () => {
    const { channel } = await connected()
    const first = FakeSocket.last()
    await pass(25_000)
    expect(first.sentOf('ping')).toHaveLength(1)
    await pass(11_999)
    expect(first.closedByPage).toBe(false)
    await pass(1)
    expect(first.closedByPage).toBe(true)
    expect(channel.networkBar.value).toBe(true)
    await pass(800)
    expect(started).toHaveBeenCalledTimes(2)
    expect(FakeSocket.all).toHaveLength(2)
  })

  it('keeps the connection when any frame answers in time', async () => {
    await connected()
    const socket = FakeSocket.last()
    await pass(25_000)
    await pass(11_000)
    socket.receive({ type: 'pong' })
    await pass(30_000) // up to the tick after next, which pings again
    expect(socket.closedByPage).toBe(false)
    expect(socket.sentOf('ping')).toHaveLength(1)
    expect(started).toHaveBeenCalledTimes(1)
  })

  it('does not ping while frames keep arriving', async () => {
    await connected()
    const socket = FakeSocket.last()
    await pass(20_000)
    socket.receive({ type: 'typing' })
    await pass(5_000) // the tick at 25 s: the last frame came 5 s ago
    expect(socket.sentOf('ping')).toHaveLength(0)
    await pass(25_000)
    expect(socket.sentOf('ping')).toHaveLength(1)
  })
})

describe('outgoing queue', () => {
  it('keeps the last 20 frames sent offline, notices once and sends them 350 ms apart', async () => {
    const { channel, notices } = await connected()
    FakeSocket.last().drop()
    for (let i = 1; i <= 15; i++) channel.sendText(`第${i}条`)
    expect(notices().filter((n) => n === '网络不稳定，消息已暂存，恢复后自动发送')).toHaveLength(1)

    await pass()
    const next = FakeSocket.last()
    expect(FakeSocket.all).toHaveLength(2)
    next.open()
    expect(next.sent).toHaveLength(1)
    await pass(349)
    expect(next.sent).toHaveLength(1)
    await pass(1)
    expect(next.sent).toHaveLength(2)
    await pass(350 * 18)
    const expected = Array.from({ length: 10 }, (_, i) => [
      { type: 'message', content: `第${i + 6}条` },
      { type: 'typing', typing: false },
    ]).flat()
    expect(next.sent).toEqual(expected)

    // The next outage gets its own notice.
    next.drop()
    channel.sendText('再来一条')
    expect(notices().filter((n) => n === '网络不稳定，消息已暂存，恢复后自动发送')).toHaveLength(2)
  })

  it('drops a queued frame whose turn comes while the channel is down again', async () => {
    const { channel } = await connected()
    FakeSocket.last().drop()
    for (const word of ['一', '二', '三']) channel.sendText(word)
    await pass()
    const second = FakeSocket.last()
    second.open()
    await pass(350)
    second.drop()
    await pass(800)
    const third = FakeSocket.last()
    third.open()
    await pass(5000)
    expect(second.sent.map((f) => f.content ?? f.typing)).toEqual(['一', false])
    expect(third.sent).toEqual([])
  })
})

describe('replay filter', () => {
  async function replayAfterReconnect(options: { before: string[]; sent?: string[] }) {
    const harness = await connected()
    for (const content of options.before) {
      FakeSocket.last().receive({ type: 'message', sender: 'ai', content })
    }
    for (const content of options.sent ?? []) harness.channel.sendText(content)
    FakeSocket.last().drop()
    await pass(800)
    FakeSocket.last().open()
    return harness
  }

  it('drops a replayed message within 2 s of the reconnect, not later', async () => {
    const { shown } = await replayAfterReconnect({ before: ['A', 'B'] })
    const socket = FakeSocket.last()
    socket.receive({ type: 'message', sender: 'ai', content: 'A' })
    socket.receive({ type: 'message', sender: 'agent', content: 'B' }) // another sender: new
    socket.receive({ type: 'message', sender: 'ai', content: 'C' })
    await pass(1999)
    socket.receive({ type: 'message', sender: 'ai', content: 'B' })
    await pass(1)
    socket.receive({ type: 'message', sender: 'ai', content: 'A' })
    expect(shown()).toEqual(['A', 'B', 'B', 'C', 'A'])
  })

  it("recognises the visitor's own messages, and media by their address", async () => {
    const { shown } = await replayAfterReconnect({ before: [], sent: ['我要退货'] })
    const socket = FakeSocket.last()
    socket.receive({ type: 'message', sender: 'customer', content: '我要退货' })
    socket.receive({
      type: 'message',
      sender: 'customer',
      content: '我要退货',
      media_type: 'image',
      media_url: '/u/1.png',
    })
    expect(shown()).toEqual(['我要退货', '我要退货'])
  })

  it('remembers only the last 200 messages', async () => {
    const contents = Array.from({ length: 201 }, (_, i) => `m${i}`)
    const { shown } = await replayAfterReconnect({ before: contents })
    FakeSocket.last().receive({ type: 'message', sender: 'ai', content: 'm0' })
    FakeSocket.last().receive({ type: 'message', sender: 'ai', content: 'm1' })
    expect(shown().slice(201)).toEqual(['m0'])
  })
})

describe('close code 4404', () => {
  it.each([
    [4404, ''],
    [1006, 's-1'],
    [1000, 's-1'],
  ])('after close %i the next start asks for session "%s"', async (code, sessionId) => {
    await connected()
    FakeSocket.last().drop(code)
    await pass(800)
    expect(started).toHaveBeenLastCalledWith(expect.objectContaining({ session_id: sessionId }))
  })
})

describe('replaced sockets', () => {
  it('ignore a late close or frame of an old socket', async () => {
    const { shown } = await connected()
    const old = FakeSocket.last()
    old.drop()
    await pass(800)
    FakeSocket.last().open()

    old.receive({ type: 'message', sender: 'ai', content: '旧连接' })
    old.drop()
    await pass(10_000)
    expect(shown()).toEqual([])
    expect(started).toHaveBeenCalledTimes(2)
    expect(FakeSocket.all).toHaveLength(2)
  })
})

describe('frames from the backend', () => {
  it('follows the conversation through transfer, agent, end and rating', async () => {
    const { channel, notices, shown } = await connected()
    const socket = FakeSocket.last()
    socket.receive({ type: 'transfer_result', status: 'waiting' })
    expect(channel.status.value).toBe('waiting')
    socket.receive({ type: 'agent_joined', agent: '小李' })
    expect([channel.status.value, channel.agentName.value]).toEqual(['active', '小李'])
    socket.receive({ type: 'typing' })
    expect(channel.typing.value).toBe(true)
    socket.receive({ type: 'message', sender: 'agent', content: '您好' })
    expect(channel.typing.value).toBe(false)
    socket.receive({ type: 'read' })
    expect(channel.read.value).toBe(true)
    socket.receive({ type: 'agent_ended' })
    expect(channel.status.value).toBe('closed')
    await pass(399)
    expect(channel.ratingOpen.value).toBe(false)
    await pass(1)
    expect(channel.ratingOpen.value).toBe(true)
    socket.receive({ type: 'rate_ok' })
    expect(channel.ratingOpen.value).toBe(false)

    expect(notices()).toEqual([
      '您好，我是智能客服小薇',
      '已为您转接人工客服，请稍候...',
      '已接入人工客服「小李」',
      '人工客服已结束本次会话，感谢您的咨询。',
    ])
    expect(shown()).toEqual(['您好'])
  })

  it.each([
    ['an echo of the visitor', { type: 'message', sender: 'customer', content: 'x', echo: true }],
    ['text that is no JSON', '{"type": "message", '],
    ['an unknown type', { type: 'surprise', content: 'x' }],
    ['a transfer answer that is not waiting', { type: 'transfer_result', status: 'ai' }],
    ['an error without a reason', { type: 'error', detail: '' }],
  ])('shows nothing for %s', async (_case, frame) => {
    const { channel } = await connected()
    const before = channel.messages.value.length
    FakeSocket.last().receive(frame)
    expect(channel.messages.value).toHaveLength(before)
  })

  it.each([
    [{ type: 'error', detail: '消息包含敏感内容，未发送' }, '消息包含敏感内容，未发送'],
    [{ type: 'error', message: 'message too long' }, 'message too long'],
    [{ type: 'error', detail: '频率过快', message: 'rate limited' }, '频率过快'],
  ])('tells the visitor why the backend refused: %o', async (frame, notice) => {
    const { channel, notices } = await connected()
    expect(channel.sendText('违禁词甲')).toBe(true)
    FakeSocket.last().receive(frame)
    expect(notices().at(-1)).toBe(notice)
    expect(channel.status.value).toBe('ai')
  })

  it('appends system messages as notices and keeps the media fields of others', async () => {
    const { channel } = await connected()
    FakeSocket.last().receive({ type: 'message', sender: 'system', content: '会话已转接' })
    FakeSocket.last().receive({
      type: 'message',
      sender: 'agent',
      content: '',
      media_type: 'file',
      media_url: '/u/a.pdf',
      file_name: 'a.pdf',
    })
    const fields = channel.messages.value
      .slice(1)
      .map((m) => ({ ...m, id: undefined, time: undefined }))
    expect(fields).toEqual([
      { sender: 'system', content: '会话已转接' },
      {
        sender: 'agent',
        content: '',
        media_type: 'file',
        media_url: '/u/a.pdf',
        file_name: 'a.pdf',
      },
    ])
    expect(channel.messages.value[2]!.time).toMatch(/^\d\d:\d\d$/)
  })

  it('confirms reading at most every 3 s, and only while an agent serves', async () => {
    await connected()
    const socket = FakeSocket.last()
    const say = (content: string) => socket.receive({ type: 'message', sender: 'ai', content })
    say('bot')
    expect(socket.sentOf('read')).toHaveLength(0)
    socket.receive({ type: 'agent_joined', agent: '小李' })
    say('one')
    say('two')
    expect(socket.sentOf('read')).toHaveLength(1)
    await pass(3000)
    say('three')
    expect(socket.sentOf('read')).toHaveLength(2)
  })
})

describe('typing', () => {
  it('tells about typing at most every 2 s, and always after a text', async () => {
    const { channel } = await connected()
    const socket = FakeSocket.last()
    channel.noteInput('h')
    channel.noteInput('he')
    await pass(1999)
    channel.noteInput('hel')
    await pass(1)
    channel.noteInput('')
    channel.sendText('hello')
    expect(socket.sentOf('typing').map((f) => f.typing)).toEqual([true, false, false])
  })
})

describe('language switch', () => {
  it('starts over in the other language and forgets the old connection', async () => {
    const { channel, notices } = await connected()
    const old = FakeSocket.last()
    old.receive({ type: 'message', sender: 'ai', content: 'A' })
    old.receive({ type: 'typing' })
    old.drop()
    channel.sendText('queued')
    await pass()
    // The reconnect's socket is still connecting when the visitor switches.
    const connecting = FakeSocket.last()

    started.mockResolvedValue({ ...NEW_SESSION, welcome: 'Hello!', reused: false })
    channel.switchLanguage()
    expect(localStorage.getItem('cvn_lang')).toBe('en')
    expect(connecting.closedByPage).toBe(true)
    expect({
      messages: channel.messages.value,
      questions: channel.quickQuestions.value,
      typing: channel.typing.value,
      status: channel.status.value,
      attempts: channel.attempts.value,
      networkBar: channel.networkBar.value,
    }).toEqual({
      messages: [],
      questions: [],
      typing: false,
      status: 'ai',
      attempts: 0,
      networkBar: false,
    })

    await pass()
    expect(started).toHaveBeenLastCalledWith(expect.objectContaining({ lang: 'en' }))
    const fresh = FakeSocket.last()
    fresh.open()
    // The old sockets' late events change nothing; nothing queued before the switch goes out.
    connecting.drop()
    old.drop()
    await pass(10_000)
    expect(fresh.sent).toEqual([])
    expect(notices()).toEqual(['Hello!'])
    expect(started).toHaveBeenCalledTimes(3)

    fresh.receive({ type: 'agent_joined', agent: 'Li' })
    expect(notices()).toEqual(['Hello!', 'Connected to agent「Li」'])
    channel.switchLanguage()
    expect(localStorage.getItem('cvn_lang')).toBe('zh')
  })

  it('the replay filter starts empty in the new language', async () => {
    const { channel, shown } = await connected()
    FakeSocket.last().receive({ type: 'message', sender: 'ai', content: 'A' })
    FakeSocket.last().drop()
    channel.switchLanguage()
    await pass()
    FakeSocket.last().open()
    FakeSocket.last().receive({ type: 'message', sender: 'ai', content: 'A' })
    expect(shown()).toEqual(['A'])
  })
})

describe('rating', () => {
  it.each([
    [0, '', null],
    [6, '', null],
    [2.5, '', null],
    [Number.NaN, '', null],
    [1, '', { type: 'rate', star: 1, note: '' }],
    [5, '很好', { type: 'rate', star: 5, note: '很好' }],
    [3, '好'.repeat(120), { type: 'rate', star: 3, note: '好'.repeat(120) }],
    [3, '好'.repeat(121), { type: 'rate', star: 3, note: '好'.repeat(120) }],
    [4, '👍'.repeat(130), { type: 'rate', star: 4, note: '👍'.repeat(120) }],
  ])('%f stars with a note of %s sends %o', async (star, note, frame) => {
    const { channel } = await connected()
    expect(channel.rate(star, note)).toBe(frame !== null)
    expect(FakeSocket.last().sentOf('rate')).toEqual(frame ? [frame] : [])
  })
})

describe('leaving the page', () => {
  it('closes the socket and nothing runs on', async () => {
    const { scope, channel } = await connected()
    const socket = FakeSocket.last()
    socket.receive({ type: 'agent_ended' })
    scope.stop()
    expect(socket.closedByPage).toBe(true)
    socket.drop()
    channel.reconnectNow()
    await pass(120_000)
    expect(socket.sentOf('ping')).toEqual([])
    expect(channel.ratingOpen.value).toBe(false)
    expect(started).toHaveBeenCalledTimes(1)
    expect(FakeSocket.all).toHaveLength(1)
  })

  it('ignores a start that answers after the page was left', async () => {
    let answer!: (value: SessionStartAnswer) => void
    started.mockReturnValue(new Promise((resolve) => (answer = resolve)))
    const { scope, channel } = setup()
    const starting = channel.start()
    scope.stop()
    answer(NEW_SESSION)
    await starting
    expect(FakeSocket.all).toHaveLength(0)
  })
})
