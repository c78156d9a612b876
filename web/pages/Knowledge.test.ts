import { flushPromises, mount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { ApiError } from '@/core/api'
import { chooseFile } from '@/testing/fileInput'
import Knowledge from './Knowledge.vue'
import * as api from './knowledge/api'
import type { KnowledgeItem, MissedQuestion } from './knowledge/api'
import * as templates from './knowledge/templates'
import type { Catalogue } from './knowledge/templates'

vi.mock('./knowledge/api', async (original) => ({
  ...(await original<typeof api>()),
  fetchKnowledge: vi.fn(),
  createKnowledge: vi.fn(),
  updateKnowledge: vi.fn(),
  deleteKnowledge: vi.fn(),
  importKnowledge: vi.fn(),
  fetchMissed: vi.fn(),
  resolveMissed: vi.fn(),
  fetchBotNames: vi.fn(),
}))
vi.mock('./knowledge/templates', async (original) => ({
  ...(await original<typeof templates>()),
  fetchCatalogue: vi.fn(),
  fetchMarket: vi.fn(),
  fetchOwnTemplates: vi.fn(),
  applyBuiltinTemplate: vi.fn(),
  applySharedTemplate: vi.fn(),
  saveOwnTemplate: vi.fn(),
  toggleOwnTemplate: vi.fn(),
  deleteOwnTemplate: vi.fn(),
}))
const mocked = vi.mocked(api)
const catalogueApi = vi.mocked(templates)

const item = (id: number, fields: Partial<KnowledgeItem> = {}): KnowledgeItem => ({
  id,
  question: `问题${id}`,
  answer: `答案${id}`,
  category: '售后',
  attachment: '',
  bot_id: null,
  active: true,
  hit_count: 0,
  ...fields,
})
const missed = (id: number, fields: Partial<MissedQuestion> = {}): MissedQuestion => ({
  id,
  question: `没答上${id}`,
  agent_answer: '',
  llm_answer: '',
  created_at: '2026-12-16T08:30:12Z',
  status: 'pending',
  learned: false,
  ...fields,
})

let alerts: string[]
let confirms: string[]
let confirmAnswer: boolean

beforeEach(() => {
  for (const fn of [...Object.values(mocked), ...Object.values(catalogueApi)])
    if (typeof fn === 'function' && 'mockReset' in fn) fn.mockReset()
  mocked.fetchKnowledge.mockResolvedValue([])
  mocked.fetchMissed.mockResolvedValue([])
  mocked.fetchBotNames.mockResolvedValue([])
  alerts = []
  confirms = []
  confirmAnswer = true
  vi.spyOn(window, 'alert').mockImplementation((text) => void alerts.push(String(text)))
  vi.spyOn(window, 'confirm').mockImplementation((text) => {
    confirms.push(String(text))
    return confirmAnswer
  })
})
afterEach(() => {
  vi.restoreAllMocks()
  document.body.innerHTML = ''
})

async function open(
  items: KnowledgeItem[],
  questions: MissedQuestion[] = [],
  bots = [{ id: 1, name: '售后小王' }],
) {
  mocked.fetchKnowledge.mockResolvedValue(items)
  mocked.fetchMissed.mockResolvedValue(questions)
  mocked.fetchBotNames.mockResolvedValue(bots)
  const wrapper = mount(Knowledge, { attachTo: document.body })
  await flushPromises()
  const rows = (table: string) => wrapper.findAll(`.${table} tbody tr`)
  const cells = (table: string) => rows(table).map((r) => r.findAll('td').map((td) => td.text()))
  const action = (text: string, row = 0, table = 'kb-items') =>
    rows(table)
      [row]!.findAll('button')
      .find((b) => b.text() === text)!
  const dialogs = () => [...document.querySelectorAll<HTMLElement>('[role="dialog"]')]
  const dialog = () => dialogs().at(-1)
  const dialogButton = (text: string) =>
    [...dialog()!.querySelectorAll('button')].find((b) => b.textContent?.trim() === text)!
  const fill = async (selector: string, value: string) => {
    const field = dialog()!.querySelector<HTMLInputElement>(selector)!
    field.value = value
    field.dispatchEvent(new Event(field.tagName === 'SELECT' ? 'change' : 'input'))
    await flushPromises()
  }
  const click = async (element: HTMLElement) => {
    element.click()
    await flushPromises()
  }
  return { wrapper, rows, cells, action, dialogs, dialog, dialogButton, fill, click }
}

describe('Knowledge list', () => {
  it('shows the counters and the cells of both tables', async () => {
    const { wrapper, cells, rows } = await open(
      [
        item(1, { category: '', bot_id: 1, hit_count: 3 }),
        item(2, { bot_id: 9, active: false }),
        item(3),
      ],
      [
        missed(1, { agent_answer: '可以开', llm_answer: '也许' }),
        missed(2, { llm_answer: '大概 3 天', created_at: '' }),
        missed(3, { status: 'resolved', learned: true }),
        missed(4, { status: 'ignored' }),
      ],
    )
    expect(wrapper.findAll('.fc-value').map((f) => f.text())).toEqual(['3', '2', '1', '2'])
    expect(wrapper.find('#kb-items-head').text()).toBe('问答知识 3 条')
    expect(wrapper.find('#kb-missed-head').text()).toBe('AI 未命中问题 2 条待处理')
    expect(cells('kb-items')).toEqual([
      ['问题1', '答案1', '默认', '售后小王', '3 次', '启用', '编辑 停用 删除'],
      ['问题2', '答案2', '售后', '全局', '0 次', '停用', '编辑 启用 删除'],
      ['问题3', '答案3', '售后', '全局', '0 次', '启用', '编辑 停用 删除'],
    ])
    expect(rows('kb-items')[1]!.find('.tag').classes()).toContain('tag-closed')
    expect(cells('kb-missed')).toEqual([
      ['没答上1', '人工可以开', '2026-12-16 08:30', '待处理', '转为知识'],
      ['没答上2', 'LLM大概 3 天', '-', '待处理', '转为知识'],
      ['没答上3', '（无参考，转为知识后为待补充答案）', '2026-12-16 08:30', '已沉淀', '—'],
      ['没答上4', '（无参考，转为知识后为待补充答案）', '2026-12-16 08:30', '已处理', '—'],
    ])
    expect(rows('kb-missed')[1]!.find('.kb-reference').attributes('title')).toBe('大概 3 天')
    expect(rows('kb-missed')[0]!.find('.tag').classes()).toContain('tag-waiting')
  })

  it('loads knowledge, then missed questions, then bots, and keeps the rest when one fails', async () => {
    const order: string[] = []
    mocked.fetchKnowledge.mockImplementation(async () => (order.push('knowledge'), [item(1)]))
    mocked.fetchMissed.mockImplementation(async () => {
      order.push('missed')
      throw new ApiError('down')
    })
    mocked.fetchBotNames.mockImplementation(async () => (order.push('bots'), []))
    const wrapper = mount(Knowledge)
    await flushPromises()
    expect(order).toEqual(['knowledge', 'missed'])
    expect(wrapper.findAll('.kb-items tbody tr')).toHaveLength(1)
    expect(wrapper.find('.kb-missed .kb-empty').text()).toBe('暂无未命中记录，AI 正在自动学习沉淀')
  })

  it('filters case-sensitively without trimming, with the shown count and its empty line', async () => {
    const { wrapper, rows } = await open([
      item(1, { question: 'Refund 怎么办', answer: '联系客服' }),
      item(2, { question: '运费', answer: '满 99 包邮' }),
    ])
    const search = wrapper.find('input[type="search"]')
    expect(wrapper.find('.kb-hint').text()).toBe('2 / 2 条')
    await search.setValue('refund')
    expect(wrapper.find('.kb-items .kb-empty').text()).toBe('未找到匹配知识，换个关键词试试')
    await search.setValue('包邮 ')
    expect(rows('kb-items')).toHaveLength(1)
    expect(wrapper.find('.kb-items .kb-empty').exists()).toBe(true)
    await search.setValue('99')
    expect(wrapper.find('.kb-hint').text()).toBe('1 / 2 条')
    await wrapper.find('.kb-clear').trigger('click')
    expect(wrapper.find('.kb-clear').exists()).toBe(false)
    expect(rows('kb-items')).toHaveLength(2)

    const empty = await open([])
    expect(empty.wrapper.find('.kb-items .kb-empty').text()).toBe(
      '暂无知识，点击「新建知识」或「导入 CSV」',
    )
  })
})

describe('Knowledge editor', () => {
  it('creates global knowledge when there are no bots, saving only with question and answer', async () => {
    const { wrapper, dialog, dialogButton, fill, click } = await open([], [], [])
    await wrapper.find('.kb-new').trigger('click')
    expect(dialog()!.textContent).toContain('添加一条问答，支持多问法（每行一个）')
    expect(dialog()!.querySelector('select')).toBeNull()
    expect(dialog()!.querySelector('textarea')!.placeholder).toBe(
      '例如：\n你们的退货政策是什么？\n可以退货吗？',
    )
    expect(dialog()!.querySelector<HTMLInputElement>('input.input')!.value).toBe('默认')
    await fill('textarea[rows="2"]', '怎么退货\n可以退货吗')
    await fill('textarea[rows="5"]', '  \n ')
    expect(dialogButton('保存').disabled).toBe(true)
    await fill('textarea[rows="5"]', '7 天无理由退货')
    await fill('input.input', '')
    await click(dialogButton('保存'))
    expect(mocked.createKnowledge).toHaveBeenCalledWith({
      question: '怎么退货\n可以退货吗',
      answer: '7 天无理由退货',
      category: '',
      attachment: '',
      bot_id: null,
    })
    expect(dialog()).toBeUndefined()
    expect(mocked.fetchKnowledge).toHaveBeenCalledTimes(2)
  })

  it('edits an item and its bot, alerting a failed save and keeping the dialog', async () => {
    mocked.updateKnowledge.mockRejectedValue(new ApiError('问题已存在'))
    const { action, dialog, dialogButton, fill, click } = await open([
      item(4, { attachment: '/uploads/kb/%E8%AF%B4%E6%98%8E.pdf', hit_count: 7 }),
    ])
    await action('编辑').trigger('click')
    expect(dialog()!.textContent).toContain('修改问答内容与归属')
    const select = dialog()!.querySelector('select')!
    expect([...select.options].map((o) => o.text)).toEqual([
      '全局知识库（所有机器人共用）',
      '售后小王',
    ])
    expect(dialog()!.querySelector('a')!.textContent).toBe('说明.pdf')
    select.value = select.options[1]!.value
    await fill('select', select.value)
    await click(dialogButton('保存'))
    expect(mocked.updateKnowledge).toHaveBeenCalledWith(4, {
      question: '问题4',
      answer: '答案4',
      category: '售后',
      attachment: '/uploads/kb/%E8%AF%B4%E6%98%8E.pdf',
      bot_id: 1,
    })
    expect(alerts).toEqual(['问题已存在'])
    expect(dialog()).toBeDefined()
    await click(dialogButton('取消'))
    expect(dialog()).toBeUndefined()
  })

  it('toggles with the whole item inverted, and deletes only after confirming', async () => {
    const { action } = await open([item(2, { hit_count: 5 })])
    await action('停用').trigger('click')
    await flushPromises()
    expect(mocked.updateKnowledge).toHaveBeenCalledWith(2, {
      ...item(2, { hit_count: 5 }),
      active: false,
    })
    expect(mocked.fetchKnowledge).toHaveBeenCalledTimes(2)

    confirmAnswer = false
    await action('删除').trigger('click')
    expect(confirms).toEqual(['确认删除该知识？'])
    expect(mocked.deleteKnowledge).not.toHaveBeenCalled()
    confirmAnswer = true
    mocked.deleteKnowledge.mockRejectedValueOnce(new ApiError('down'))
    await action('删除').trigger('click')
    await flushPromises()
    expect(mocked.fetchKnowledge).toHaveBeenCalledTimes(2)
    expect(alerts).toEqual([])
  })
})

describe('Missed questions', () => {
  it('asks with the reference before turning a question into knowledge', async () => {
    const { action } = await open([], [missed(5, { llm_answer: '支持开票' })])
    confirmAnswer = false
    await action('转为知识', 0, 'kb-missed').trigger('click')
    expect(confirms).toEqual(['将以该答案写入知识库：\n\nLLM 参考：支持开票\n\n确认？'])
    expect(mocked.resolveMissed).not.toHaveBeenCalled()
    confirmAnswer = true
    await action('转为知识', 0, 'kb-missed').trigger('click')
    await flushPromises()
    expect(mocked.resolveMissed).toHaveBeenCalledWith(5)
    expect(mocked.fetchMissed).toHaveBeenCalledTimes(2)
  })

  it('resolves a question without a reference at once', async () => {
    const { action } = await open([], [missed(6)])
    await action('转为知识', 0, 'kb-missed').trigger('click')
    await flushPromises()
    expect(confirms).toEqual([])
    expect(mocked.resolveMissed).toHaveBeenCalledWith(6)
  })
})

describe('CSV import', () => {
  async function choose(wrapper: Awaited<ReturnType<typeof open>>['wrapper'], file: File) {
    const input = wrapper.get<HTMLInputElement>('input[type="file"][accept=".csv"]').element
    chooseFile(input, file)
    await flushPromises()
    return input
  }

  it('reports the count, skipped and refused rows, clears the input and reloads', async () => {
    mocked.importKnowledge.mockResolvedValue({
      imported: 4,
      skipped: 1,
      refused: [{ line: 7, reason: '答案为空' }],
    })
    const { wrapper } = await open([])
    const file = new File(['问题,答案'], 'kb.csv')
    const input = await choose(wrapper, file)
    await choose(wrapper, file)
    expect(mocked.importKnowledge.mock.calls).toEqual([[file], [file]])
    expect(alerts[0]).toBe('导入成功 4 条\n跳过已存在的问题 1 条\n未导入 1 行：\n第 7 行：答案为空')
    expect(input.value).toBe('')
    expect(mocked.fetchKnowledge).toHaveBeenCalledTimes(3)
  })

  it('says why a whole file was refused, and does not reload', async () => {
    mocked.importKnowledge.mockRejectedValue(new ApiError('表头应为：问题,答案,分类'))
    const { wrapper } = await open([])
    await choose(wrapper, new File(['x'], 'bad.csv'))
    expect(alerts).toEqual(['导入失败：表头应为：问题,答案,分类'])
    expect(mocked.fetchKnowledge).toHaveBeenCalledTimes(1)
  })
})

describe('Template market dialog', () => {
  const catalogue = (): Catalogue => ({
    builtin: [
      {
        key: 'ecom',
        name: '电商通用',
        description: '售前售后',
        count: 30,
        categories: ['售后', '物流'],
      },
    ],
    market: [
      {
        id: 8,
        type: 'shared',
        name: '家电包',
        description: '',
        industry: '',
        company: '',
        count: 12,
        categories: [],
        mine: true,
      },
    ],
    mine: [
      {
        id: 3,
        name: '我的包',
        industry: '电商',
        description: '',
        count: 9,
        published: false,
        created_at: '2026-12-01T10:00:00Z',
      },
    ],
  })

  async function openMarket(lists = catalogue()) {
    catalogueApi.fetchCatalogue.mockResolvedValue(lists)
    const page = await open([])
    const headButton = page.wrapper.findAll('button').find((b) => b.text() === '行业模板')!
    await headButton.trigger('click')
    await flushPromises()
    const tab = (name: string) =>
      page.click(
        [...page.dialog()!.querySelectorAll<HTMLElement>('[role="tab"]')].find(
          (t) => t.textContent?.trim() === name,
        )!,
      )
    const panel = () => page.dialog()!.querySelector('[role="tabpanel"]')!
    return { ...page, tab, panel }
  }

  it('shows nothing when the catalogue cannot be read', async () => {
    catalogueApi.fetchCatalogue.mockRejectedValue(new ApiError('down'))
    const { wrapper, dialog } = await open([])
    await wrapper
      .findAll('button')
      .find((b) => b.text() === '行业模板')!
      .trigger('click')
    await flushPromises()
    expect(dialog()).toBeUndefined()
    expect(alerts).toEqual([])
  })

  it('lists each tab, and each empty tab says so', async () => {
    const { tab, panel } = await openMarket()
    expect(panel().textContent).toContain('售后 / 物流')
    expect(panel().textContent).toContain('30 条知识')
    await tab('共享')
    expect(panel().querySelector('.tag')!.textContent).toBe('我的')
    expect(panel().textContent).toContain('通用 · 匿名租户')
    expect(panel().textContent).toContain('（无描述）')
    await tab('我的')
    expect(panel().textContent).toContain('未发布')
    expect(panel().textContent).toContain('（无描述） · 9 条知识')

    document.body.innerHTML = ''
    const empty = await openMarket({ builtin: [], market: [], mine: [] })
    const texts: string[] = []
    for (const name of ['内置', '共享', '我的']) {
      await empty.tab(name)
      texts.push(empty.panel().querySelector('.td-empty')!.textContent!.trim())
    }
    expect(texts).toEqual(['暂无内置模板', '暂无共享模板，可在「我的」页发布', '暂无自定义模板'])
  })

  it.each([
    ['内置', '确认导入「电商通用」模板（30 条知识）？已存在的条目会自动跳过。', 'builtin'],
    ['共享', '确认导入「家电包」共享模板（12 条知识）？已存在的条目会自动跳过。', 'shared'],
  ])(
    'imports a %s template after confirming, then closes and reloads',
    async (name, question, kind) => {
      const apply =
        kind === 'builtin' ? catalogueApi.applyBuiltinTemplate : catalogueApi.applySharedTemplate
      apply.mockResolvedValue({ imported: 28, skipped: 2 })
      const { tab, dialog, dialogButton, click } = await openMarket()
      await tab(name)
      confirmAnswer = false
      await click(dialogButton('导入'))
      expect(apply).not.toHaveBeenCalled()
      confirmAnswer = true
      await click(dialogButton('导入'))
      expect(confirms).toEqual([question, question])
      expect(apply).toHaveBeenCalledWith(kind === 'builtin' ? 'ecom' : 8)
      expect(alerts).toEqual(['导入完成：新增 28 条，跳过 2 条'])
      expect(dialog()).toBeUndefined()
      expect(mocked.fetchKnowledge).toHaveBeenCalledTimes(2)
    },
  )

  it('saves the knowledge base as a template, keeping the dialog and form on failure', async () => {
    catalogueApi.saveOwnTemplate.mockRejectedValueOnce(new ApiError('模板名称已存在'))
    const saved = { ...catalogue().mine[0]!, id: 4, name: '售后包' }
    catalogueApi.fetchOwnTemplates.mockResolvedValue([saved])
    catalogueApi.fetchMarket.mockResolvedValue([])
    const { tab, dialogs, dialog, dialogButton, fill, click, panel } = await openMarket()
    await tab('我的')
    await click(dialogButton('把当前知识库保存为模板'))
    expect(dialog()!.textContent).toContain('按当前知识库全量打包，可发布到市场分享')
    await fill('input[placeholder="如：电商售前售后知识包"]', '  ')
    expect(dialogButton('保存').disabled).toBe(true)
    await fill('input[placeholder="如：电商售前售后知识包"]', '售后包')
    await fill('input[placeholder="如：电商零售"]', '电商')
    await click(dialogButton('保存'))
    expect(alerts).toEqual(['模板名称已存在'])
    expect(dialogs()).toHaveLength(2)
    await click(dialogButton('保存'))
    expect(catalogueApi.saveOwnTemplate).toHaveBeenLastCalledWith({
      name: '售后包',
      industry: '电商',
      description: '',
    })
    expect(dialogs()).toHaveLength(1)
    expect(panel().textContent).toContain('售后包')
    expect(catalogueApi.fetchMarket).toHaveBeenCalledOnce()
    await click(dialogButton('把当前知识库保存为模板'))
    expect(dialog()!.querySelector<HTMLInputElement>('input')!.value).toBe('')
  })

  it('publishes an own template and refreshes the market; deletes it after confirming', async () => {
    catalogueApi.toggleOwnTemplate.mockResolvedValue({ published: true })
    catalogueApi.fetchMarket.mockResolvedValue([
      ...catalogue().market,
      { ...catalogue().market[0]!, id: 9, name: '我的包' },
    ])
    const { tab, dialogButton, click, panel, dialog } = await openMarket()
    await tab('我的')
    await click(dialogButton('发布'))
    expect(catalogueApi.toggleOwnTemplate).toHaveBeenCalledWith(3)
    expect(panel().querySelector('.tag')!.textContent).toBe('已上架')
    expect(dialogButton('下架')).toBeDefined()
    await click(dialogButton('删除'))
    expect(confirms).toEqual(['确认删除模板「我的包」？'])
    expect(catalogueApi.deleteOwnTemplate).toHaveBeenCalledWith(3)
    expect(panel().querySelector('.td-empty')!.textContent!.trim()).toBe('暂无自定义模板')
    await tab('共享')
    expect(panel().querySelectorAll('.td-entry')).toHaveLength(2)
    expect(dialog()).toBeDefined()
  })
})
