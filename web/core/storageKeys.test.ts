import { beforeEach, describe, expect, it, vi } from 'vitest'
import {
  clearCache,
  readStored,
  removeOnConsoleSignOut,
  removeOnPasswordlessFailure,
  removeOnUnauthorized,
  removeOnUnknownVisitorSession,
  removeOnVisitorPhoneChange,
  removeOnWorkbenchSignOut,
  writeStored,
} from './storageKeys'

/** Every key the web interface uses, plus one that another script of this origin left behind. */
const EVERYTHING = {
  cvn_token: 't0ken',
  cvn_role: 'admin',
  cvn_nickname: '王经理',
  cvn_desktop_api: 'https://kefu.example.com',
  cvn_home_url: 'https://www.example.com',
  cvn_site_base: 'https://site.example.com',
  cvn_lang: 'en',
  cvn_client_id: 'c-1',
  cvn_session_id: 's-1',
  customer_phone: '13800000000',
  'other-script': 'x',
}

const remaining = () => Object.keys({ ...localStorage }).sort()
const allBut = (...removed: string[]) =>
  Object.keys(EVERYTHING)
    .filter((key) => !removed.includes(key))
    .sort()

beforeEach(() => {
  localStorage.clear()
  sessionStorage.clear()
  for (const [key, value] of Object.entries(EVERYTHING)) localStorage.setItem(key, value)
})

describe('what each event removes', () => {
  it.each([
    ['401 answer', removeOnUnauthorized, allBut('cvn_token', 'cvn_role')],
    ['console sign-out', removeOnConsoleSignOut, allBut('cvn_token', 'cvn_role', 'cvn_nickname')],
    ['workbench sign-out or give-up', removeOnWorkbenchSignOut, allBut('cvn_token', 'cvn_role')],
    ['failed password-less sign-in', removeOnPasswordlessFailure, allBut('cvn_token')],
    [
      'visitor session unknown to the backend',
      removeOnUnknownVisitorSession,
      allBut('cvn_session_id'),
    ],
    ['visitor changes the phone number', removeOnVisitorPhoneChange, allBut('customer_phone')],
  ])('%s', (_event, remove, left) => {
    remove()
    expect(remaining()).toEqual(left)
  })

  it('"清除缓存" keeps the sign-in and the backend address and empties the rest', async () => {
    sessionStorage.setItem('draft', 'x')
    const names = ['workbox-precache', 'images']
    const cacheStorage = {
      keys: vi.fn(async () => [...names]),
      delete: vi.fn(async (name: string) => names.splice(names.indexOf(name), 1).length > 0),
    }
    vi.stubGlobal('caches', cacheStorage)

    await clearCache()

    expect(remaining()).toEqual(['cvn_desktop_api', 'cvn_nickname', 'cvn_role', 'cvn_token'])
    expect(sessionStorage.length).toBe(0)
    expect(names).toEqual([])
  })

  it('"清除缓存" works where the engine has no Cache Storage', async () => {
    vi.stubGlobal('caches', undefined)
    await expect(clearCache()).resolves.toBeUndefined()
    expect(remaining()).toEqual(['cvn_desktop_api', 'cvn_nickname', 'cvn_role', 'cvn_token'])
  })
})

describe('where the browser refuses local storage', () => {
  // As in a frame on another site when third-party storage is blocked: reading the property throws.
  beforeEach(() => {
    vi.spyOn(window, 'localStorage', 'get').mockImplementation(() => {
      throw new DOMException('Access is denied for this document.', 'SecurityError')
    })
  })

  it('keeps what is written for as long as the page lives', () => {
    expect(readStored('sessionId')).toBeNull()
    writeStored('sessionId', 's-9')
    writeStored('clientId', 'c-9')
    expect(readStored('sessionId')).toBe('s-9')
    removeOnUnknownVisitorSession()
    expect(readStored('sessionId')).toBeNull()
    expect(readStored('clientId')).toBe('c-9')
  })
})
