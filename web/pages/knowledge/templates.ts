/** The knowledge template catalogue: built-in templates, the shared market and the tenant's own. */
import { api } from '@/core/api'
import { sharedOnly } from './templateTexts'

export interface BuiltinTemplate {
  key: string
  name: string
  description: string
  count: number
  categories: string[]
}

export interface MarketEntry {
  id: number
  /** Only "shared" entries are shown. */
  type: string
  name: string
  description: string
  industry: string
  /** The publishing tenant's name. */
  company: string
  count: number
  categories: string[]
  /** Published by the current tenant. */
  mine: boolean
}

export interface OwnTemplate {
  id: number
  name: string
  industry: string
  description: string
  count: number
  /** Listed in the shared market. */
  published: boolean
  created_at: string
}

export interface ApplyResult {
  imported: number
  skipped: number
}

export interface TemplateFields {
  name: string
  industry: string
  description: string
}

const items = <T>(answer: { items?: T[] } | null | '') => (answer && answer.items) || []

export const fetchBuiltinTemplates = () =>
  api.get<{ items?: BuiltinTemplate[] }>('/templates').then(items)

export const fetchMarket = () =>
  api
    .get<{ items?: MarketEntry[] }>('/templates/market')
    .then((answer) => sharedOnly(items(answer)))

export const fetchOwnTemplates = () =>
  api.get<{ items?: OwnTemplate[] }>('/templates/mine').then(items)

export const applyBuiltinTemplate = (key: string) =>
  api.post<ApplyResult>(`/templates/${encodeURIComponent(key)}/apply`)

export const applySharedTemplate = (id: number) =>
  api.post<ApplyResult>(`/templates/shared/${id}/apply`)

export const saveOwnTemplate = (fields: TemplateFields) => api.post('/templates/mine', fields)

export const toggleOwnTemplate = (id: number) =>
  api.post<{ published: boolean }>(`/templates/mine/${id}/toggle`)

export const deleteOwnTemplate = (id: number) => api.delete(`/templates/mine/${id}`)

export const emptyTemplateFields = (): TemplateFields => ({
  name: '',
  industry: '',
  description: '',
})

export interface Catalogue {
  builtin: BuiltinTemplate[]
  market: MarketEntry[]
  mine: OwnTemplate[]
}

/** The three lists, fetched in parallel. */
export async function fetchCatalogue(): Promise<Catalogue> {
  const [builtin, market, mine] = await Promise.all([
    fetchBuiltinTemplates(),
    fetchMarket(),
    fetchOwnTemplates(),
  ])
  return { builtin, market, mine }
}
