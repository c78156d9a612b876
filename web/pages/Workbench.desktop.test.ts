import { mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { FakeSocket } from '@/testing/fakeSocket'
import Workbench from './Workbench.vue'
import type { SessionRecord } from './workbench/api'
import { answerWith, mockedApi as api, session } from './workbench/testing'

// The desktop program defines its bridge before any page script runs; this one records calls.
const shell = vi.hoisted(() => {
  const invoke = vi.fn<ShellBridge['invoke']>(() => Promise.resolve(null))
  window.__SHELL_BRIDGE__ = { invoke }
  return invoke
})
vi.mock('./workbench/api')
vi.mock('./workbench/contextApi')

/** Lets `ms` pass and the bridge module, loaded on first use, deliver the calls made meanwhile. */
async function pass(ms = 0) {
  await vi.advanceTimersByTimeAsync(ms)
  await vi.dynamicImportSettled()
  await vi.advanceTimersByTimeAsync(0)
}
let wrapper: VueWrapper | null = null

const W1 = session('w1', 'waiting', { customer_name: '王女士' })
const W2 = session('w2', 'waiting')
const A1 = session('a1', 'active')

async function openPage(list: SessionRecord[]) {
  answerWith(list)
  wrapper = mount(Workbench, { attachTo: document.body })
  await pass()
  FakeSocket.last().open()
  await pass()
}

const calls = (command: string) =>
  shell.mock.calls.filter(([name]) => name === command).map(([, args]) => args)

beforeEach(() => {
  vi.useFakeTimers()
  localStorage.clear()
  localStorage.setItem('cvn_token', 'tok-9')
  localStorage.setItem('cvn_role', 'agent')
  localStorage.setItem('cvn_desktop_api', 'https://kefu.example.com:8443')
  FakeSocket.reset()
  vi.stubGlobal('WebSocket', FakeSocket)
  shell.mockReset().mockResolvedValue(null)
})
afterEach(async () => {
  await pass()
  wrapper?.unmount()
  wrapper = null
  vi.useRealTimers()
})

describe('in the desktop program', () => {
  it('connects the channel to the configured backend', async () => {
    await openPage([])
    expect(FakeSocket.last().url).toBe('wss://kefu.example.com:8443/api/agent/ws/agent?token=tok-9')
  })

  it('puts the number of waiting sessions on the tray after every refresh', async () => {
    await openPage([W1, A1, W2])
    expect(calls('set_tray_badge')).toEqual([{ count: 2 }])
    api.fetchSessions.mockResolvedValue([A1])
    await pass(5000)
    api.fetchSessions.mockResolvedValue([])
    await pass(5000)
    expect(calls('set_tray_badge')).toEqual([{ count: 2 }, { count: 0 }, { count: 0 }])
  })

  it('notifies of a new session and of a message in a session that is not open', async () => {
    await openPage([W1, A1])
    FakeSocket.last().receive({ type: 'new_session' })
    FakeSocket.last().receive({ type: 'new_message', session_id: 'w1', content: '在吗' })
    await pass()
    expect(calls('notify')).toEqual([
      { title: '新会话排队', body: '客户进入排队，请及时接入' },
      { title: '新消息', body: '王女士：在吗' },
    ])
  })

  it('ignores a bridge that refuses the badge', async () => {
    shell.mockRejectedValue(new Error('no tray'))
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    await openPage([W1])
    await pass(5000)
    expect(calls('set_tray_badge')).toHaveLength(2)
    expect(warn).not.toHaveBeenCalled()
  })
})
