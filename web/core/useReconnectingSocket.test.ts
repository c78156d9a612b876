import { effectScope } from 'vue'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { FakeSocket } from '@/testing/fakeSocket'
import type { SocketConstructor } from './socket'
import {
  CLOSE_ABNORMAL,
  useReconnectingSocket,
  type ReconnectingSocketOptions,
  type RetryContext,
} from './useReconnectingSocket'

const WAITS = [100, 200, 400]
const HEARTBEAT = { everyMs: 1000, answerWithinMs: 300, ping: '{"type":"ping"}' }

const scopes: Array<ReturnType<typeof effectScope>> = []

function setup(options: Partial<ReconnectingSocketOptions> = {}) {
  const retries: RetryContext[] = []
  const onOpen = vi.fn()
  const onMessage = vi.fn()
  const onClose = vi.fn()
  const onGiveUp = vi.fn()
  const scope = effectScope()
  scopes.push(scope)
  const socket = scope.run(() =>
    useReconnectingSocket({
      url: () => `ws://backend.test/live?n=${FakeSocket.all.length + 1}`,
      WebSocket: FakeSocket,
      backOff: (retry) => {
        retries.push(retry)
        return WAITS[Math.min(retry.attempt, WAITS.length - 1)]!
      },
      onOpen,
      onMessage,
      onClose,
      onGiveUp,
      ...options,
    }),
  )!
  socket.open()
  return { scope, socket, retries, onOpen, onMessage, onClose, onGiveUp }
}

const pass = (ms: number) => vi.advanceTimersByTime(ms)

/** Lets `ms` pass and says whether a new socket came in that time, and not a moment earlier. */
function triesAfter(ms: number): boolean {
  const before = FakeSocket.all.length
  pass(ms - 1)
  if (FakeSocket.all.length !== before) return false
  pass(1)
  return FakeSocket.all.length === before + 1
}

beforeEach(() => {
  vi.useFakeTimers()
  FakeSocket.reset()
})
afterEach(() => {
  for (const scope of scopes.splice(0)) scope.stop()
  vi.useRealTimers()
})

describe('back-off', () => {
  it('waits what the policy says before each try, counting the tries since the last open', () => {
    const { socket, retries } = setup()
    FakeSocket.last().open()
    // Close code of each loss in a row, and the wait before the try that follows it.
    const losses = [
      [1001, 100],
      [CLOSE_ABNORMAL, 200],
      [4404, 400],
      [CLOSE_ABNORMAL, 400],
    ] as const
    for (const [i, [code, wait]] of losses.entries()) {
      FakeSocket.last().drop(code)
      expect([socket.state.value, socket.down.value]).toEqual(['closed', true])
      expect(triesAfter(wait), `try ${i + 1} after ${wait} ms`).toBe(true)
      expect(socket.attempts.value).toBe(i + 1)
    }
    expect(retries).toEqual(losses.map(([code], attempt) => ({ attempt, code })))

    FakeSocket.last().open()
    expect([socket.state.value, socket.down.value, socket.attempts.value]).toEqual([
      'open',
      false,
      0,
    ])
    FakeSocket.last().drop()
    expect(triesAfter(100)).toBe(true)
  })

  it('tells the caller about each open, and whether the connection had been lost before it', () => {
    const { onOpen, onClose } = setup()
    FakeSocket.last().open()
    FakeSocket.last().drop(4404)
    pass(100)
    FakeSocket.last().open()
    expect(onOpen.mock.calls).toEqual([[false], [true]])
    expect(onClose.mock.calls).toEqual([[4404]])
  })

  it('stops and gives up when the policy says so', () => {
    const { socket, onGiveUp } = setup({ backOff: ({ attempt }) => (attempt < 1 ? 100 : null) })
    FakeSocket.last().drop()
    pass(100)
    FakeSocket.last().drop()
    expect(onGiveUp).toHaveBeenCalledOnce()
    expect([socket.state.value, socket.down.value]).toEqual(['idle', false])
    pass(60_000)
    expect(FakeSocket.all).toHaveLength(2)
  })

  it('treats an address the engine refuses like a connection that closed abnormally', () => {
    const Refusing = function () {
      throw new SyntaxError('invalid address')
    } as unknown as SocketConstructor
    const { socket, retries, onClose } = setup({ WebSocket: Refusing })
    expect(socket.state.value).toBe('closed')
    expect(onClose).toHaveBeenCalledExactlyOnceWith(CLOSE_ABNORMAL)
    expect(retries).toEqual([{ attempt: 0, code: CLOSE_ABNORMAL }])
  })

  it('lets the caller decide what a try does, and plan the next one when its try failed', () => {
    const reconnect = vi.fn()
    const { socket, retries } = setup({ reconnect })
    FakeSocket.last().drop()
    pass(100)
    expect(reconnect).toHaveBeenCalledOnce()
    expect(FakeSocket.all).toHaveLength(1)

    socket.retryLater()
    socket.retryLater() // one planned try at a time
    expect(retries).toEqual([{ attempt: 0, code: CLOSE_ABNORMAL }, { attempt: 1 }])
    pass(200)
    expect(reconnect).toHaveBeenCalledTimes(2)
    expect(socket.attempts.value).toBe(2)
  })
})

describe('trying at once', () => {
  it.each([
    ['connecting', 'does nothing', () => undefined, false],
    ['open', 'does nothing', () => FakeSocket.last().open(), false],
    ['down', 'tries in place of the planned try', () => FakeSocket.last().drop(), true],
  ])('while %s %s', (_state, _outcome, before, tries) => {
    const { socket } = setup()
    before()
    socket.retryNow()
    expect(FakeSocket.all).toHaveLength(tries ? 2 : 1)
    expect(socket.attempts.value).toBe(tries ? 1 : 0)
    pass(60_000)
    expect(FakeSocket.all).toHaveLength(tries ? 2 : 1)
  })
})

describe('replaced sockets', () => {
  it.each([
    ['open', (old: FakeSocket) => old.open()],
    ['message', (old: FakeSocket) => old.receive({ type: 'late' })],
    ['close', (old: FakeSocket) => old.drop()],
  ])('a late %s of a replaced socket is ignored', (_event, late) => {
    const { socket, onOpen, onMessage, onClose } = setup()
    const old = FakeSocket.last()
    socket.open()
    expect(old.closedByPage).toBe(true)
    late(old)
    pass(60_000)
    expect([onOpen, onMessage, onClose].map((fn) => fn.mock.calls.length)).toEqual([0, 0, 0])
    expect(socket.state.value).toBe('connecting')
    expect(FakeSocket.all).toHaveLength(2)
  })
})

describe('sending', () => {
  it('sends only on an open socket, and says whether it did', () => {
    const { socket } = setup()
    expect(socket.send('{"n":1}')).toBe(false)
    FakeSocket.last().open()
    expect(socket.send('{"n":2}')).toBe(true)
    FakeSocket.last().send = () => {
      throw new Error('buffer full')
    }
    expect(socket.send('{"n":3}')).toBe(false)
    expect(FakeSocket.last().sent).toEqual([{ n: 2 }])
  })
})

describe('heartbeat', () => {
  it('pings after a silence and gives the connection up when nothing answers in time', () => {
    const { socket, onClose } = setup({ heartbeat: HEARTBEAT })
    const first = FakeSocket.last()
    first.open()
    pass(1000)
    expect(first.sentOf('ping')).toHaveLength(1)
    pass(299)
    expect(first.closedByPage).toBe(false)
    pass(1)
    expect(first.closedByPage).toBe(true)
    expect(onClose).toHaveBeenCalledExactlyOnceWith(CLOSE_ABNORMAL)
    expect(socket.state.value).toBe('closed')
    expect(triesAfter(100)).toBe(true)
  })

  it('keeps a connection whose ping is answered in time', () => {
    setup({ heartbeat: HEARTBEAT })
    const first = FakeSocket.last()
    first.open()
    pass(1000)
    pass(299)
    first.receive({ type: 'pong' })
    pass(1000)
    expect(first.closedByPage).toBe(false)
    expect(first.sentOf('ping')).toHaveLength(1)
  })

  it('does not ping while frames keep arriving', () => {
    setup({ heartbeat: HEARTBEAT })
    const first = FakeSocket.last()
    first.open()
    pass(900)
    first.receive({ type: 'typing' })
    pass(100) // the check at 1 s: the last frame came 100 ms ago
    expect(first.sentOf('ping')).toHaveLength(0)
    pass(1000)
    expect(first.sentOf('ping')).toHaveLength(1)
  })

  it('gives the connection up at once when the ping cannot be sent', () => {
    const { onClose } = setup({ heartbeat: HEARTBEAT })
    const first = FakeSocket.last()
    first.open()
    first.send = () => {
      throw new Error('closing')
    }
    pass(1000)
    expect(first.closedByPage).toBe(true)
    expect(onClose).toHaveBeenCalledExactlyOnceWith(CLOSE_ABNORMAL)
  })

  it('is not there unless asked for', () => {
    setup()
    FakeSocket.last().open()
    pass(60_000)
    expect(FakeSocket.last().sent).toEqual([])
    expect(FakeSocket.all).toHaveLength(1)
  })
})

describe('stopping', () => {
  const ends = {
    stop: (harness: ReturnType<typeof setup>) => harness.socket.stop(),
    'the end of its scope': (harness: ReturnType<typeof setup>) => harness.scope.stop(),
  }
  it.each([
    ['stop', 'open'],
    ['stop', 'down'],
    ['the end of its scope', 'open'],
    ['the end of its scope', 'down'],
  ] as const)('%s, while %s, leaves nothing running', (end, when) => {
    const harness = setup({ heartbeat: HEARTBEAT })
    const first = FakeSocket.last()
    first.open()
    if (when === 'down') first.drop()
    ends[end](harness)
    expect(first.closedByPage).toBe(when === 'open')
    expect(harness.socket.state.value).toBe('idle')
    pass(60_000)
    expect(FakeSocket.all).toHaveLength(1)
    expect(first.sentOf('ping')).toEqual([])
  })

  it('ignores what the stopped socket reports afterwards', () => {
    const { socket, onClose, onMessage } = setup()
    const first = FakeSocket.last()
    first.open()
    socket.stop()
    expect(first.closedByPage).toBe(true)
    first.receive({ type: 'late' })
    first.drop()
    pass(60_000)
    expect([onClose, onMessage].map((fn) => fn.mock.calls.length)).toEqual([0, 0])
    expect(FakeSocket.all).toHaveLength(1)
  })
})
