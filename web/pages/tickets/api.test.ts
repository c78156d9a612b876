import { describe, expect, it, vi } from 'vitest'
import { api } from '@/core/api'
import { fetchTickets } from './api'

vi.mock('@/core/api', () => ({ api: { get: vi.fn() } }))

describe('fetchTickets', () => {
  it.each([
    [{ q: '', status: '', priority: '' }, {}],
    [
      { q: '退款', status: 'open', priority: '' },
      { q: '退款', status: 'open' },
    ],
  ])('sends only the filters that are set: %o', async (filters, params) => {
    vi.mocked(api.get).mockResolvedValue({})
    expect(await fetchTickets(filters)).toEqual([])
    expect(api.get).toHaveBeenLastCalledWith('/tickets', { params })
  })
})
