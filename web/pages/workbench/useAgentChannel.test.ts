import { effectScope } from 'vue'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { FakeSocket } from '@/testing/fakeSocket'
import {
  agentChannelUrl,
  HIDDEN_RETRY_MS,
  useAgentChannel,
  type AgentChannelOptions,
  type AgentEvent,
} from './useAgentChannel'

const scopes: Array<ReturnType<typeof effectScope>> = []
let visible = true

function setup(options: Partial<AgentChannelOptions> = {}) {
  const events: AgentEvent[] = []
  const onGiveUp = vi.fn()
  const onReopen = vi.fn()
  const scope = effectScope()
  scopes.push(scope)
  const channel = scope.run(() =>
    useAgentChannel({
      url: () => 'ws://backend.test/api/agent/ws/agent?token=t1',
      onEvent: (event) => events.push(event),
      onGiveUp,
      onReopen,
      isVisible: () => visible,
      WebSocket: FakeSocket,
      ...options,
    }),
  )!
  channel.start()
  return { scope, channel, events, onGiveUp, onReopen }
}

const pass = (ms: number) => vi.advanceTimersByTime(ms)

beforeEach(() => {
  vi.useFakeTimers()
  FakeSocket.reset()
  visible = true
})
afterEach(() => {
  for (const scope of scopes.splice(0)) scope.stop()
  vi.useRealTimers()
})

describe('address', () => {
  const http = { protocol: 'http:', host: 'page.test:5173' }
  const https = { protocol: 'https:', host: 'kefu.example.com' }
  it.each([
    ['browser over http', false, '', http, 'ws://page.test:5173'],
    ['browser over https', false, 'https://ignored.example', https, 'wss://kefu.example.com'],
    ['desktop, https backend', true, 'https://api.example.com', http, 'wss://api.example.com'],
    [
      'desktop, http backend with port',
      true,
      'http://127.0.0.1:8000',
      https,
      'ws://127.0.0.1:8000',
    ],
    [
      'desktop, backend below a path',
      true,
      'https://example.com/kefu',
      http,
      'wss://example.com/kefu',
    ],
    [
      'desktop, address that does not parse',
      true,
      'not an address',
      https,
      'wss://kefu.example.com',
    ],
  ])('%s', (_case, desktop, apiBase, location, origin) => {
    expect(agentChannelUrl({ desktop, apiBase, location, token: 'a1b2' })).toBe(
      `${origin}/api/agent/ws/agent?token=a1b2`,
    )
  })
})

describe('events', () => {
  it('hands on what the workbench handles and drops the rest', () => {
    const { events } = setup()
    const socket = FakeSocket.last()
    socket.open()
    socket.receive({ type: 'typing', session_id: 's1', typing: true })
    socket.receive('{not json')
    socket.receive({ type: 'pong' })
    socket.receive('"new_session"')
    socket.receive({ type: 'read', session_id: 7 })
    socket.receive({ type: 'new_message', session_id: 's2' })
    socket.receive({ type: 'new_session' })
    socket.receive({ type: 'session_taken', session_id: 's3' })
    socket.receive({ type: 'message_update', session_id: 's1' })
    expect(events).toEqual([
      { type: 'typing', session_id: 's1', typing: true },
      { type: 'read', session_id: '7' },
      { type: 'new_message', session_id: 's2', content: '' },
      { type: 'new_session' },
      { type: 'session_taken' },
      { type: 'message_update', session_id: 's1' },
    ])
  })

  it.each<[string, unknown, boolean]>([
    ['a whole record', { id: 9, sender: 'customer', content: '在吗', media_type: '' }, true],
    [
      'a picture without text',
      { id: 9, sender: 'customer', content: '', media_type: 'image' },
      true,
    ],
    ['no record', undefined, false],
    ['a record without its id', { sender: 'customer', content: '在吗' }, false],
    ['an id that is no number', { id: '9', sender: 'customer', content: '在吗' }, false],
    ['an id of 0', { id: 0, sender: 'customer', content: '在吗' }, false],
    ['a record without its text', { id: 9, sender: 'customer' }, false],
    ['a record without its sender', { id: 9, content: '在吗' }, false],
    ['a list', [{ id: 9, sender: 'customer', content: '在吗' }], false],
  ])(
    'a new message with %s carries it only when a row can be drawn from it',
    (_c, message, kept) => {
      const { events } = setup()
      const socket = FakeSocket.last()
      socket.open()
      socket.receive({ type: 'new_message', session_id: 's1', content: '在吗', message })
      expect(events).toEqual([
        {
          type: 'new_message',
          session_id: 's1',
          content: '在吗',
          ...(kept ? { message } : {}),
        },
      ])
    },
  )

  it('never sends anything', () => {
    setup()
    const socket = FakeSocket.last()
    socket.open()
    pass(60_000)
    expect(socket.sent).toEqual([])
  })
})

describe('reconnect and sign-out', () => {
  /** Lets the current socket close with `code` and waits the 3 s for the next one. */
  function dropAndWait(code: number) {
    FakeSocket.last().drop(code)
    pass(3000)
  }

  it('opens a new channel 3 s after a close, not earlier', () => {
    setup()
    FakeSocket.last().open()
    FakeSocket.last().drop(1006)
    pass(2999)
    expect(FakeSocket.all).toHaveLength(1)
    pass(1)
    expect(FakeSocket.all).toHaveLength(2)
  })

  it.each([
    // Codes of the closes in a row, and whether the last one signs the agent out.
    ['five abnormal closes keep retrying', [1006, 1006, 1006, 1006, 1006], false],
    ['the sixth abnormal close signs out', [1006, 1006, 1006, 1006, 1006, 1006], true],
    ['a sixth close that is not abnormal retries', [1006, 1006, 1006, 1006, 1006, 1000], false],
    ['other codes retry without end', Array<number>(12).fill(1001), false],
    [
      'after many other closes, one abnormal close signs out',
      [1001, 1001, 1001, 1001, 1001, 1001, 1006],
      true,
    ],
  ])('%s', (_case, codes, signsOut) => {
    const { onGiveUp, channel } = setup()
    for (const code of codes) dropAndWait(code)
    expect(onGiveUp).toHaveBeenCalledTimes(signsOut ? 1 : 0)
    // A sign-out leaves nothing running; otherwise the next socket is already there.
    expect(FakeSocket.all).toHaveLength(signsOut ? codes.length : codes.length + 1)
    if (signsOut) {
      pass(60_000)
      expect(FakeSocket.all).toHaveLength(codes.length)
      expect(channel.state.value).toBe('idle')
    }
  })

  it('starts counting again after a successful open', () => {
    const { onGiveUp, onReopen, channel } = setup()
    for (let i = 0; i < 5; i++) dropAndWait(1006)
    FakeSocket.last().open()
    expect(channel.closeCount.value).toBe(0)
    expect(onReopen).toHaveBeenCalledTimes(1)
    for (let i = 0; i < 5; i++) dropAndWait(1006)
    expect(onGiveUp).not.toHaveBeenCalled()
    dropAndWait(1006)
    expect(onGiveUp).toHaveBeenCalledTimes(1)
  })

  it('asks for catch-up only when the channel opens again, not on the first open', () => {
    const { onReopen, channel } = setup()
    FakeSocket.last().open()
    expect(onReopen).not.toHaveBeenCalled()
    expect(channel.down.value).toBe(false)
    FakeSocket.last().drop(1006)
    expect(channel.down.value).toBe(true)
    pass(3000)
    FakeSocket.last().open()
    expect(onReopen).toHaveBeenCalledTimes(1)
    expect(channel.down.value).toBe(false)
  })

  it('reads the address again for every connection', () => {
    let token = 'first'
    setup({ url: () => `ws://backend.test/api/agent/ws/agent?token=${token}` })
    token = 'second'
    dropAndWait(1006)
    expect(FakeSocket.all.map((socket) => socket.url)).toEqual([
      'ws://backend.test/api/agent/ws/agent?token=first',
      'ws://backend.test/api/agent/ws/agent?token=second',
    ])
  })
})

describe('while the page is hidden', () => {
  it('keeps retrying on a growing schedule and never signs out', () => {
    const { onGiveUp } = setup()
    FakeSocket.last().open()
    visible = false
    const waits = [...HIDDEN_RETRY_MS, 30_000, 30_000]
    for (const [i, wait] of waits.entries()) {
      FakeSocket.last().drop(1006)
      pass(wait - 1)
      expect(FakeSocket.all, `retry ${i + 1} too early`).toHaveLength(i + 1)
      pass(1)
      expect(FakeSocket.all, `retry ${i + 1} missing`).toHaveLength(i + 2)
    }
    expect(onGiveUp).not.toHaveBeenCalled()
  })

  it.each([
    ['a channel that is down', false, 2],
    ['an open channel', true, 1],
  ])('being shown again reopens %s only', (_case, open, sockets) => {
    const { channel } = setup()
    FakeSocket.last().open()
    visible = false
    if (!open) FakeSocket.last().drop(1006)
    visible = true
    channel.pageShown()
    channel.pageShown()
    expect(FakeSocket.all).toHaveLength(sockets)
    // The planned retry was replaced, not added to.
    pass(60_000)
    expect(FakeSocket.all).toHaveLength(sockets)
  })
})

describe('stop', () => {
  it('closes the socket and schedules nothing, also when the socket reports its close late', () => {
    const { channel, onGiveUp } = setup()
    const socket = FakeSocket.last()
    socket.open()
    channel.stop()
    expect(socket.closedByPage).toBe(true)
    socket.drop(1006)
    pass(60_000)
    expect(FakeSocket.all).toHaveLength(1)
    expect(onGiveUp).not.toHaveBeenCalled()
  })

  it('is what leaving the page does', () => {
    const { scope } = setup()
    const socket = FakeSocket.last()
    scope.stop()
    expect(socket.closedByPage).toBe(true)
    socket.drop(1006)
    pass(60_000)
    expect(FakeSocket.all).toHaveLength(1)
  })
})
