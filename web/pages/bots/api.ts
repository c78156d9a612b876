/** The console's calls on the tenant's bots. */
import { api } from '@/core/api'

export interface Bot {
  id: number
  name: string
  /** Persona text for the language model; may be empty or absent. */
  description?: string
  /** Channel codes the bot serves; empty means every channel. */
  channel_types: string[]
  routing_keywords: string[]
  is_default: boolean
  active: boolean
  /** Knowledge items the bot owns; read-only. */
  qa_count?: number
}

export type BotFields = Omit<Bot, 'id' | 'qa_count'>

export const fetchBots = () => api.get<Bot[] | null | ''>('/bots').then((bots) => bots || [])

export const createBot = (fields: BotFields) => api.post('/bots', fields)

export const updateBot = (id: number, fields: BotFields | Bot) => api.put(`/bots/${id}`, fields)

export const deleteBot = (id: number) => api.delete(`/bots/${id}`)
