/** The page's language and text lookup, handed from `ChatPage` to its parts. */
import { inject, type InjectionKey, type Ref } from 'vue'
import type { Lang, TextKey, TextValues } from './texts'

export interface ChatTexts {
  lang: Readonly<Ref<Lang>>
  t: (key: TextKey, values?: TextValues) => string
}

export const chatTextsKey: InjectionKey<ChatTexts> = Symbol('chatTexts')

export function useChatTexts(): ChatTexts {
  const texts = inject(chatTextsKey)
  if (!texts) throw new Error('useChatTexts() needs ChatPage to provide the texts')
  return texts
}
