import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'

/** Evaluates the boot module afresh, inside the desktop program when a bridge is given. */
async function loadBoot(bridge?: ShellBridge) {
  if (bridge) window.__SHELL_BRIDGE__ = bridge
  vi.resetModules()
  return import('./boot')
}

function fakeBridge(invoke: ShellBridge['invoke'] = () => Promise.resolve(null)) {
  return { invoke: vi.fn(invoke) }
}

beforeEach(() => localStorage.clear())
afterEach(() => {
  delete window.__SHELL_BRIDGE__
})

describe('mode flags', () => {
  it.each([
    [false, 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', false, false],
    [true, 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15', true, false],
    [true, 'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36', true, true],
    [true, 'Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X)', true, true],
    [true, 'Mozilla/5.0 (IPHONE; CPU iPhone OS 17_0 like Mac OS X)', true, true],
    [false, 'Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36', false, false],
  ])('bridge %s, user agent %s: desktop %s, mobile %s', async (bridge, agent, desktop, mobile) => {
    vi.spyOn(window.navigator, 'userAgent', 'get').mockReturnValue(agent)
    const boot = await loadBoot(bridge ? fakeBridge() : undefined)
    expect([boot.isDesktop, boot.isDesktopMobile]).toEqual([desktop, mobile])
  })
})

describe('getApiBase', () => {
  const BUILT_IN = 'DEFAULT_API_BASE'
  it.each([
    ['desktop, address stored', true, 'https://kefu.example.com', 'https://kefu.example.com'],
    ['desktop, empty text stored', true, '', BUILT_IN],
    ['desktop, nothing stored', true, null, BUILT_IN],
    ['browser, address stored', false, 'https://kefu.example.com', ''],
    ['browser, nothing stored', false, null, ''],
  ])('%s', async (_case, desktop, stored, expected) => {
    if (stored !== null) localStorage.setItem('cvn_desktop_api', stored)
    const { getApiBase, DEFAULT_API_BASE } = await loadBoot(desktop ? fakeBridge() : undefined)
    expect(getApiBase()).toBe(expected === BUILT_IN ? DEFAULT_API_BASE : expected)
  })
})

describe('desktopNotify', () => {
  it('passes title and body to the notify command', async () => {
    const bridge = fakeBridge()
    const { desktopNotify } = await loadBoot(bridge)
    await desktopNotify('新会话排队', '访客 42 正在等待')
    expect(bridge.invoke).toHaveBeenCalledExactlyOnceWith(
      'notify',
      { title: '新会话排队', body: '访客 42 正在等待' },
      undefined,
    )
  })

  it('does nothing in a browser', async () => {
    const { desktopNotify } = await loadBoot()
    // A bridge appearing later does not turn a browser page into the desktop program.
    const bridge = fakeBridge()
    window.__SHELL_BRIDGE__ = bridge
    await expect(desktopNotify('t', 'b')).resolves.toBeUndefined()
    expect(bridge.invoke).not.toHaveBeenCalled()
  })

  it('swallows a refused command with a console warning', async () => {
    const refusal = new Error('command notify is not permitted')
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined)
    const { desktopNotify } = await loadBoot(fakeBridge(() => Promise.reject(refusal)))
    await expect(desktopNotify('t', 'b')).resolves.toBeUndefined()
    expect(warn).toHaveBeenCalledExactlyOnceWith('[desktop] notify failed:', refusal)
  })
})

describe('bridge module', () => {
  it('hands command, arguments (an empty object when omitted) and options to the bridge', async () => {
    const answer = Promise.resolve({ ok: true })
    const bridge = fakeBridge(() => answer)
    window.__SHELL_BRIDGE__ = bridge
    const { invoke } = await import('./bridge')

    expect(invoke('set_tray_badge', { count: 3 }, { id: 1 })).toBe(answer)
    invoke('quit')
    expect(bridge.invoke.mock.calls).toEqual([
      ['set_tray_badge', { count: 3 }, { id: 1 }],
      ['quit', {}, undefined],
    ])
  })
})
