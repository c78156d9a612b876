/** The console's calls on the tenant's settings, its own language model and its sensitive words. */
import { api } from '@/core/api'

/** The saved settings as the backend answers them; a key never saved is absent. */
export type SavedSettings = Readonly<Record<string, string | number | boolean | null | undefined>>

export interface SettingPair {
  key: string
  value: string
}

export interface ModelForm {
  api_key: string
  base_url: string
  model: string
}

export interface ModelConfig extends ModelForm {
  /** The tenant's own model is in use. */
  configured: boolean
  platform_default?: { configured: boolean; provider: string; base_url: string; model: string }
}

export type SensitiveAction = 'block' | 'flag'

export interface SensitiveWord {
  id: number
  word: string
  action: SensitiveAction
}

export const fetchSettings = () => api.get<SavedSettings>('/admin/settings')

export const saveSettings = (pairs: SettingPair[]) => api.put('/admin/settings', pairs)

export const fetchModelConfig = () => api.get<ModelConfig>('/admin/llm/config')

export const saveModelConfig = (form: ModelForm) =>
  api.put<{ configured: boolean }>('/admin/llm/config', form)

export const fetchSensitiveWords = () => api.get<SensitiveWord[]>('/admin/sensitive')

export const addSensitiveWord = (word: string, action: SensitiveAction) =>
  api.post('/admin/sensitive', { word, action })

export const deleteSensitiveWord = (id: number) => api.delete(`/admin/sensitive/${id}`)
