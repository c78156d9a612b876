import { flushPromises, mount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { ApiError } from '@/core/api'
import Suggestions from './Suggestions.vue'
import * as api from './suggestions/api'
import type { Suggestion } from './suggestions/api'

vi.mock('./suggestions/api', async (original) => ({
  ...(await original<typeof api>()),
  fetchSuggestions: vi.fn(),
  generateSuggestions: vi.fn(),
  applySuggestion: vi.fn(),
  ignoreSuggestion: vi.fn(),
}))
const mocked = vi.mocked(api)

const suggestion = (id: number, fields: Partial<Suggestion> = {}): Suggestion => ({
  id,
  question: `问题${id}`,
  frequency: 6,
  period_start: '2026-12-09',
  candidate_answer: '',
  suggestion: '建议补充知识',
  status: 'pending',
  ...fields,
})

let alerts: string[]
let confirms: string[]
let confirmAnswer: boolean

beforeEach(() => {
  for (const fn of Object.values(mocked))
    if (typeof fn === 'function' && 'mockReset' in fn) fn.mockReset()
  mocked.fetchSuggestions.mockResolvedValue([])
  alerts = []
  confirms = []
  confirmAnswer = true
  vi.spyOn(window, 'alert').mockImplementation((text) => void alerts.push(String(text)))
  vi.spyOn(window, 'confirm').mockImplementation((text) => {
    confirms.push(String(text))
    return confirmAnswer
  })
})
afterEach(() => vi.restoreAllMocks())

async function open(list: Suggestion[]) {
  mocked.fetchSuggestions.mockResolvedValue(list)
  const wrapper = mount(Suggestions)
  await flushPromises()
  const cells = () =>
    wrapper.findAll('.sg-table tbody tr').map((r) => r.findAll('td').map((td) => td.text()))
  const click = async (text: string, row = 0) => {
    await wrapper
      .findAll('.sg-table tbody tr')
      [row]!.findAll('button')
      .find((b) => b.text() === text)!
      .trigger('click')
    await flushPromises()
  }
  const tab = async (label: string) => {
    await wrapper
      .findAll('[role="tab"]')
      .find((t) => t.text() === label)!
      .trigger('click')
    await flushPromises()
  }
  return { wrapper, cells, click, tab }
}

describe('Suggestions', () => {
  it('loads the pending tab first and shows each cell', async () => {
    const { wrapper, cells } = await open([
      suggestion(1, { candidate_answer: '支持 7 天无理由退货', frequency: 12 }),
      suggestion(2, { period_start: '2026-12-10T03:00:00+08:00' }),
    ])
    expect(mocked.fetchSuggestions).toHaveBeenCalledWith('pending')
    expect(wrapper.find('[aria-selected="true"]').text()).toBe('待处理')
    expect(cells()).toEqual([
      ['问题1', '12', '12-09 起', '支持 7 天无理由退货', '建议补充知识', '应用（写入知识库）忽略'],
      [
        '问题2',
        '6',
        '12-10 起',
        '（无，应用后为待补充答案）',
        '建议补充知识',
        '应用（写入知识库）忽略',
      ],
    ])
    expect(wrapper.find('.sg-answer').attributes('title')).toBe('支持 7 天无理由退货')
  })

  it('asks "全部" without a status and shows handled suggestions by their chips', async () => {
    const { wrapper, cells, tab } = await open([])
    mocked.fetchSuggestions.mockResolvedValue([
      suggestion(1, { status: 'applied' }),
      suggestion(2, { status: 'ignored' }),
    ])
    await tab('全部')
    expect(mocked.fetchSuggestions).toHaveBeenLastCalledWith(undefined)
    expect(cells().map((row) => row[5])).toEqual(['已应用', '已忽略'])
    expect(wrapper.findAll('.tag').map((t) => t.classes()[1])).toEqual(['tag-active', 'tag-closed'])
  })

  it.each([
    ['待处理', '暂无待处理建议'],
    ['已忽略', '暂无已忽略建议'],
    ['全部', '暂无建议'],
  ])('names the empty %s tab by its label', async (label, text) => {
    const { wrapper, tab } = await open([])
    await tab(label)
    expect(wrapper.find('.sg-empty').text()).toBe(text)
  })

  it('analyses now and reports how many suggestions it made', async () => {
    mocked.generateSuggestions.mockResolvedValue({ created: 3 })
    const { wrapper } = await open([])
    await wrapper.find('.sg-generate').trigger('click')
    await flushPromises()
    expect(alerts).toEqual(['本次分析生成 3 条新建议'])
    expect(mocked.fetchSuggestions).toHaveBeenCalledTimes(2)
  })

  it('applies with a confirmation of the candidate answer, alerting the message', async () => {
    mocked.applySuggestion.mockResolvedValueOnce({ msg: '已写入知识库', knowledge_id: 4 })
    mocked.applySuggestion.mockResolvedValueOnce({})
    const { click } = await open([suggestion(7, { candidate_answer: '可以开票' }), suggestion(8)])
    confirmAnswer = false
    await click('应用（写入知识库）')
    expect(mocked.applySuggestion).not.toHaveBeenCalled()
    confirmAnswer = true
    await click('应用（写入知识库）')
    await click('应用（写入知识库）', 1)
    expect(confirms).toEqual([
      '将使用候选标准答案写入知识库：\n\n可以开票\n\n确认应用？',
      '将使用候选标准答案写入知识库：\n\n可以开票\n\n确认应用？',
    ])
    expect(mocked.applySuggestion.mock.calls).toEqual([[7], [8]])
    expect(alerts).toEqual(['已写入知识库', '已应用'])
    expect(mocked.fetchSuggestions).toHaveBeenCalledTimes(3)
  })

  it('ignores without asking, and a failed action says nothing and keeps the table', async () => {
    const { click, cells } = await open([suggestion(9)])
    await click('忽略')
    expect(confirms).toEqual([])
    expect(mocked.ignoreSuggestion).toHaveBeenCalledWith(9)
    expect(mocked.fetchSuggestions).toHaveBeenCalledTimes(2)

    mocked.ignoreSuggestion.mockRejectedValue(new ApiError('down'))
    await click('忽略')
    expect(alerts).toEqual([])
    expect(mocked.fetchSuggestions).toHaveBeenCalledTimes(2)
    expect(cells()).toHaveLength(1)
  })
})
