/** The signed-in user as the console shows them before asking the backend. */
import { readNickname, readRole } from '@/core/storageKeys'
import { firstChars } from '@/core/characters'

export const DEFAULT_NICKNAME = '管理员'

/** The first character of the trimmed name, in upper case. */
export function avatarLetter(name: string): string {
  return firstChars(name.trim(), 1).toUpperCase()
}

/** Role and display name as stored at sign-in. */
export function storedIdentity(): { role: string; nickname: string } {
  return { role: readRole() ?? '', nickname: readNickname() || DEFAULT_NICKNAME }
}
