/**
 * Everything the web interface keeps in local storage: the key names, their readers and writers,
 * and what each event that ends a sign-in or a visit removes. Pages go through these functions and
 * never spell a key themselves.
 */

/** Keys under which the web interface keeps its state in local storage. */
export const StorageKey = {
  token: 'cvn_token',
  role: 'cvn_role',
  nickname: 'cvn_nickname',
  desktopApi: 'cvn_desktop_api',
  homeUrl: 'cvn_home_url',
  siteBase: 'cvn_site_base',
  lang: 'cvn_lang',
  clientId: 'cvn_client_id',
  sessionId: 'cvn_session_id',
  customerPhone: 'customer_phone',
} as const

export type StoredName = keyof typeof StorageKey

type KeyValueStore = Pick<Storage, 'getItem' | 'setItem' | 'removeItem' | 'key' | 'length'>

let keptInMemory: KeyValueStore | undefined

/**
 * Local storage, or where the browser refuses it (the visitor chat in the site widget's frame on
 * another site, in a browser that blocks third-party storage) a store that lasts as long as the
 * page, so that the page still works.
 */
function storage(): KeyValueStore {
  try {
    return window.localStorage
  } catch {
    return (keptInMemory ??= memoryStore())
  }
}

function memoryStore(): KeyValueStore {
  const entries = new Map<string, string>()
  return {
    getItem: (key) => entries.get(key) ?? null,
    setItem: (key, value) => void entries.set(key, String(value)),
    removeItem: (key) => void entries.delete(key),
    key: (index) => [...entries.keys()][index] ?? null,
    get length() {
      return entries.size
    },
  }
}

/** The stored text, or null when nothing is stored under that name. */
export function readStored(name: StoredName): string | null {
  return storage().getItem(StorageKey[name])
}

export function writeStored(name: StoredName, value: string): void {
  storage().setItem(StorageKey[name], value)
}

function removeStored(names: readonly StoredName[]): void {
  for (const name of names) storage().removeItem(StorageKey[name])
}

/** The bearer token of the signed-in user. */
export const readToken = (): string | null => readStored('token')
/** `agent`, `admin` or `superadmin`, as the backend gave it at sign-in. */
export const readRole = (): string | null => readStored('role')
/** The signed-in user's display name. */
export const readNickname = (): string | null => readStored('nickname')

export interface SignIn {
  token: string
  role: string
  nickname: string
}

/** What every way of signing in leaves behind: token, role and display name. */
export function storeSignIn({ token, role, nickname }: SignIn): void {
  writeStored('token', token)
  writeStored('role', role)
  writeStored('nickname', nickname)
}

/** What each event removes. The nickname outlives a lost token, so the login page can greet. */
export const RemovedOn = {
  unauthorized: ['token', 'role'],
  consoleSignOut: ['token', 'role', 'nickname'],
  workbenchSignOut: ['token', 'role'],
  passwordlessFailure: ['token'],
  visitorSessionUnknown: ['sessionId'],
  visitorPhoneChange: ['customerPhone'],
} as const satisfies Record<string, readonly StoredName[]>

/** The backend refused the token (a 401 answer). */
export function removeOnUnauthorized(): void {
  removeStored(RemovedOn.unauthorized)
}

/** The user signed out of the admin console. */
export function removeOnConsoleSignOut(): void {
  removeStored(RemovedOn.consoleSignOut)
}

/** The agent signed out of the workbench, or its live channel gave up reconnecting. */
export function removeOnWorkbenchSignOut(): void {
  removeStored(RemovedOn.workbenchSignOut)
}

/** A token handed over in the address did not sign an administrator in. */
export function removeOnPasswordlessFailure(): void {
  removeStored(RemovedOn.passwordlessFailure)
}

/** The backend no longer knows the visitor's session: the next start asks for a new one. */
export function removeOnUnknownVisitorSession(): void {
  removeStored(RemovedOn.visitorSessionUnknown)
}

/** The visitor changes the confirmed phone number; later sessions start without it. */
export function removeOnVisitorPhoneChange(): void {
  removeStored(RemovedOn.visitorPhoneChange)
}

/** Kept by "清除缓存": the user stays signed in and the desktop keeps its backend address. */
export const KEPT_BY_CLEAR_CACHE: readonly StoredName[] = [
  'token',
  'role',
  'nickname',
  'desktopApi',
]

/**
 * "清除缓存": removes every local storage key except the sign-in and the backend address (not only
 * the program's own keys), all of session storage and every Cache Storage cache.
 */
export async function clearCache(): Promise<void> {
  const kept = new Set<string>(KEPT_BY_CLEAR_CACHE.map((name) => StorageKey[name]))
  const store = storage()
  const keys = Array.from({ length: store.length }, (_, i) => store.key(i))
  for (const key of keys) if (key !== null && !kept.has(key)) store.removeItem(key)
  sessionStorage.clear()
  if (typeof caches !== 'undefined') {
    const names = await caches.keys()
    await Promise.all(names.map((name) => caches.delete(name)))
  }
}
