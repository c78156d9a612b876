import { flushPromises, mount } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { ApiError } from '@/core/api'
import { deferred } from '@/testing/deferred'
import Intents from './Intents.vue'
import * as api from './intents/api'
import type { IntentCategory, IntentTemplate, TrainingTask } from './intents/api'

vi.mock('./intents/api', async (original) => ({
  ...(await original<typeof api>()),
  fetchCategories: vi.fn(),
  createCategory: vi.fn(),
  fetchSamples: vi.fn(),
  createSample: vi.fn(),
  deleteSample: vi.fn(),
  fetchTemplates: vi.fn(),
  applyTemplate: vi.fn(),
  startTraining: vi.fn(),
  fetchTask: vi.fn(),
  evaluateModel: vi.fn(),
  recognize: vi.fn(),
}))
const mocked = vi.mocked(api)

const category = (id: number, name: string, sample_count: number, builtin = false) =>
  ({ id, name, sample_count, builtin }) satisfies IntentCategory

const template = (industry: string, fields: Partial<IntentTemplate> = {}): IntentTemplate => ({
  industry,
  description: `${industry}常见咨询`,
  intent_count: 3,
  sample_count: 24,
  imported: false,
  imported_intents: [],
  ...fields,
})

const report = {
  ok: true,
  accuracy: 0.9,
  sample_count: 120,
  backend: 'sklearn',
  report: {
    退款: { precision: 0.95, recall: 0.9, 'f1-score': 0.92, support: 20 },
    accuracy: 0.9,
    问候: { precision: 0.5, recall: 0.7, 'f1-score': 0.599, support: 8 },
    'macro avg': { precision: 0.7, recall: 0.8, 'f1-score': 0.849, support: 28 },
  },
}

let confirms: string[]
let confirmAnswer: boolean

beforeEach(() => {
  for (const fn of Object.values(mocked))
    if (typeof fn === 'function' && 'mockReset' in fn) fn.mockReset()
  mocked.fetchCategories.mockResolvedValue([category(1, '问候', 9, true), category(2, '退款', 10)])
  mocked.fetchSamples.mockResolvedValue([{ id: 11, intent_id: 1, text: '你好' }])
  mocked.fetchTemplates.mockResolvedValue([
    template('电商零售', { imported: true, imported_intents: ['退款', '物流'] }),
    template('教育培训'),
  ])
  confirms = []
  confirmAnswer = true
  vi.spyOn(window, 'confirm').mockImplementation((text) => {
    confirms.push(String(text))
    return confirmAnswer
  })
})
afterEach(() => {
  vi.useRealTimers()
  vi.restoreAllMocks()
  document.body.innerHTML = ''
})

async function open() {
  const wrapper = mount(Intents, { attachTo: document.body })
  await flushPromises()
  const button = (text: string) => wrapper.findAll('button').find((b) => b.text() === text)!
  const category = (name: string) =>
    wrapper.findAll('.it-category').find((c) => c.find('.it-category-name').text() === name)!
  const card = (industry: string) =>
    wrapper.findAll('.tc-card').find((c) => c.find('strong').text() === industry)!
  const toast = () => document.querySelector('.toast')
  const badge = () => wrapper.find('.backend-badge')
  return { wrapper, button, category, card, toast, badge }
}

describe('Intents', () => {
  it('shows counters, flags small categories, selects the first and lists its samples', async () => {
    const { wrapper, category, card, badge } = await open()
    expect(wrapper.findAll('.fc-value').map((f) => f.text())).toEqual(['2', '19', '1/2', '9'])
    expect(badge().text()).toBe('当前后端：自动探测')
    expect(badge().classes()).toContain('bk-auto')

    expect(category('问候').classes()).toEqual(expect.arrayContaining(['selected', 'low']))
    expect(category('问候').find('.it-category-count').classes()).toContain('warn')
    expect(category('问候').find('.it-builtin').attributes('title')).toBe('内置意图')
    expect(category('退款').classes()).not.toContain('low')
    expect(category('退款').find('.it-builtin').exists()).toBe(false)
    expect(mocked.fetchSamples).toHaveBeenCalledWith(1)
    expect(wrapper.find('#it-samples-head').text()).toBe('标注样本 · 问候1')
    expect(wrapper.findAll('.it-samples td').map((td) => td.text())).toEqual(['1', '你好', '删除'])

    const imported = card('电商零售')
    expect(imported.find('.tc-avatar').classes()).toContain('av-1')
    expect(imported.find('.tc-size').text()).toBe('3 个意图 · 24 条样本')
    expect(imported.findAll('.tc-chip').map((c) => c.text())).toEqual(['退款', '物流'])
    expect(imported.find('.tc-ready').text()).toBe('训练后即可生效')
    const fresh = card('教育培训')
    expect(fresh.find('.tc-avatar').classes()).toContain('av-2')
    expect(fresh.find('.tc-flag').text()).toBe('未导入')
    expect(fresh.find('.tc-chip').text()).toBe('待导入')

    mocked.fetchSamples.mockResolvedValue([])
    await category('退款').trigger('click')
    await flushPromises()
    expect(mocked.fetchSamples).toHaveBeenLastCalledWith(2)
    expect(category('退款').classes()).toContain('selected')
    expect(wrapper.find('.it-samples').text()).toBe('暂无样本，可在上方添加或导入行业模板')
  })

  it('keeps the samples of the category selected last when answers cross', async () => {
    const slow = deferred<api.IntentSample[]>()
    const { wrapper, category } = await open()
    mocked.fetchSamples.mockReturnValueOnce(slow.promise)
    mocked.fetchSamples.mockResolvedValueOnce([{ id: 21, intent_id: 1, text: '您好' }])
    await category('退款').trigger('click')
    await category('问候').trigger('click')
    await flushPromises()
    slow.resolve([{ id: 31, intent_id: 2, text: '我要退款' }])
    await flushPromises()
    expect(wrapper.find('.it-text').text()).toBe('您好')
  })

  it('with no categories cannot add samples and shows empty lists', async () => {
    mocked.fetchCategories.mockResolvedValue([])
    mocked.fetchTemplates.mockResolvedValue([])
    const { wrapper, button } = await open()
    expect(button('添加').attributes('disabled')).toBeDefined()
    expect(wrapper.findAll('.fc-value').map((f) => f.text())).toEqual(['0', '0', '0/0', '0'])
    expect(wrapper.find('.it-categories').text()).toBe('暂无意图分类')
    expect(mocked.fetchSamples).not.toHaveBeenCalled()
  })

  it('adds categories and samples trimmed, reloading; a refusal is a red toast', async () => {
    const { wrapper, toast } = await open()
    const name = wrapper.find('input[placeholder="新增意图名称"]')
    await name.setValue('   ')
    await name.trigger('keydown.enter')
    expect(mocked.createCategory).not.toHaveBeenCalled()
    await name.setValue('  催单 ')
    await wrapper.find('button[title="新增意图"]').trigger('click')
    await flushPromises()
    expect(mocked.createCategory).toHaveBeenCalledWith('催单')
    expect((name.element as HTMLInputElement).value).toBe('')
    expect(mocked.fetchCategories).toHaveBeenCalledTimes(2)

    mocked.createSample.mockRejectedValueOnce(new ApiError('该意图下已有相同样本'))
    const sample = wrapper.find('input[placeholder="输入一条该意图的用户话术，回车添加"]')
    await sample.setValue(' 在吗 ')
    await sample.trigger('keydown', { key: 'Enter', isComposing: true })
    expect(mocked.createSample).not.toHaveBeenCalled()
    await sample.trigger('keydown.enter')
    await flushPromises()
    expect(mocked.createSample).toHaveBeenCalledWith(1, '在吗')
    expect((sample.element as HTMLInputElement).value).toBe(' 在吗 ')
    expect(toast()?.textContent?.trim()).toBe('该意图下已有相同样本')
    expect(toast()?.classList).toContain('toast-err')
    expect(mocked.fetchCategories).toHaveBeenCalledTimes(2)
  })

  it('deletes a sample without asking and reloads, also when the delete failed', async () => {
    mocked.deleteSample.mockRejectedValueOnce(new ApiError('down'))
    const { button, toast } = await open()
    await button('删除').trigger('click')
    await flushPromises()
    expect(confirms).toEqual([])
    expect(mocked.deleteSample).toHaveBeenCalledWith(11)
    expect(mocked.fetchCategories).toHaveBeenCalledTimes(2)
    expect(toast()).toBeNull()
  })

  it('imports a template after confirming, showing the import under way and its tip', async () => {
    const { card, toast } = await open()
    confirmAnswer = false
    await card('教育培训').find('button').trigger('click')
    expect(confirms).toEqual(['导入「教育培训」行业模板？将新增 3 个意图分类及 24 条示例样本。'])
    expect(mocked.applyTemplate).not.toHaveBeenCalled()

    confirmAnswer = true
    const applied = deferred<{ tip?: string }>()
    mocked.applyTemplate.mockReturnValueOnce(applied.promise)
    await card('教育培训').find('button').trigger('click')
    expect(mocked.applyTemplate).toHaveBeenCalledWith('教育培训')
    const busy = card('教育培训').find('button')
    expect(busy.text()).toBe('导入中…')
    expect(busy.find('.bs').exists()).toBe(true)
    expect(busy.attributes('disabled')).toBeDefined()
    applied.resolve({ tip: '已导入 3 个意图、24 条样本' })
    await flushPromises()
    expect(toast()?.textContent?.trim()).toBe('已导入 3 个意图、24 条样本')
    expect(toast()?.classList).not.toContain('toast-err')
    expect(mocked.fetchCategories).toHaveBeenCalledTimes(2)
    expect(card('教育培训').find('button').text()).toBe('一键导入')

    mocked.applyTemplate.mockResolvedValueOnce('')
    await card('教育培训').find('button').trigger('click')
    await flushPromises()
    expect(toast()?.textContent?.trim()).toBe('导入完成')

    mocked.applyTemplate.mockRejectedValueOnce(new ApiError('模板不存在'))
    await card('教育培训').find('button').trigger('click')
    await flushPromises()
    expect(toast()?.textContent?.trim()).toBe('模板不存在')
    expect(toast()?.classList).toContain('toast-err')
    expect(card('教育培训').find('button').attributes('disabled')).toBeUndefined()
  })

  describe('training', () => {
    beforeEach(() => vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] }))

    const polled = (status: string, fields: Partial<TrainingTask> = {}): TrainingTask => ({
      id: 42,
      status,
      ...fields,
    })

    it('trains, follows the task every 3 s while locked, then shows the report', async () => {
      mocked.startTraining.mockResolvedValue({ task_id: 42, status: 'pending' })
      mocked.fetchTask
        .mockRejectedValueOnce(new ApiError('down'))
        .mockResolvedValueOnce(polled('running'))
        .mockResolvedValueOnce(
          polled('done', {
            payload: JSON.stringify({ result: { ...report, backend: 'bert_crf' } }),
          }),
        )
      const { wrapper, button, badge } = await open()
      const cards = () => wrapper.findAll('.tp-backend')
      expect(cards().map((c) => c.find('.oc-title').text())).toEqual(['TF-IDF + LR', 'BERT + CRF'])
      expect(wrapper.find('.tp-epochs').exists()).toBe(false)
      await cards()[1]!.trigger('click')
      expect(cards()[1]!.attributes('aria-pressed')).toBe('true')
      await wrapper.find('.tp-epochs input').setValue('')
      await button('训练模型').trigger('click')
      await flushPromises()
      expect(mocked.startTraining).toHaveBeenCalledWith('bert_crf', 5)

      const pill = () => wrapper.find('.task-pill')
      expect(pill().classes()).toContain('pending')
      expect(pill().text()).toBe('排队中…')
      expect(pill().find('.bs').exists()).toBe(true)
      expect(button('训练中…').attributes('disabled')).toBeDefined()
      expect(button('评估模型').attributes('disabled')).toBeDefined()
      expect(wrapper.find('.tp-epochs input').attributes('disabled')).toBeDefined()
      expect(wrapper.find('.tp-progress').exists()).toBe(true)
      await cards()[0]!.trigger('click')
      expect(cards()[1]!.attributes('aria-pressed')).toBe('true')

      await vi.advanceTimersByTimeAsync(2999)
      expect(mocked.fetchTask).not.toHaveBeenCalled()
      await vi.advanceTimersByTimeAsync(1)
      expect(mocked.fetchTask).toHaveBeenCalledWith(42)
      expect(pill().text()).toBe('排队中…')
      await vi.advanceTimersByTimeAsync(3000)
      expect(pill().text()).toBe('训练中…')
      await vi.advanceTimersByTimeAsync(3000)
      await flushPromises()

      expect(pill().text()).toBe('训练完成')
      expect(pill().find('.bs').exists()).toBe(false)
      expect(button('训练模型').attributes('disabled')).toBeUndefined()
      expect(wrapper.find('.tp-progress').exists()).toBe(false)
      expect(badge().text()).toBe('当前后端：BERT+CRF')
      expect(mocked.fetchCategories).toHaveBeenCalledTimes(2)
      expect(wrapper.find('#rp-head').text()).toBe('训练 / 评估报告')
      expect(wrapper.findAll('.rp-metric-value').map((m) => m.text())).toEqual([
        '90.0%',
        '120',
        'BERT+CRF',
        '3',
      ])
      expect(
        wrapper.findAll('.rp-table tbody tr').map((tr) => {
          const cells = tr.findAll('td')
          return [...cells.map((td) => td.text()), cells[3]!.find('.rp-f1').classes()[1]]
        }),
      ).toEqual([
        ['退款', '95.0%', '90.0%', '92.0%', '20', 'good'],
        ['问候', '50.0%', '70.0%', '59.9%', '8', 'low'],
        ['macro avg', '70.0%', '80.0%', '84.9%', '28', 'mid'],
      ])

      await vi.advanceTimersByTimeAsync(9000)
      expect(mocked.fetchTask).toHaveBeenCalledTimes(3)
    })

    it.each([
      [
        polled('failed', { error: '样本不足，无法训练' }),
        '样本不足，无法训练',
        '样本不足，无法训练',
      ],
      [polled('canceled'), '已取消', '训练失败'],
    ])('shows the ended task %j as failed', async (ended, shown, toasted) => {
      mocked.startTraining.mockResolvedValue({ task_id: 42, status: 'running' })
      mocked.fetchTask.mockResolvedValue(ended)
      const { wrapper, button, toast } = await open()
      await button('训练模型').trigger('click')
      await flushPromises()
      expect(mocked.startTraining).toHaveBeenCalledWith('sklearn', 5)
      await vi.advanceTimersByTimeAsync(3000)
      await flushPromises()
      expect(wrapper.find('#rp-head').text()).toBe('执行失败')
      expect(wrapper.find('.rp-error').text()).toBe(shown)
      expect(wrapper.find('.rp-metrics').exists()).toBe(false)
      expect(wrapper.text()).not.toContain('查看原始数据')
      expect(toast()?.textContent?.trim()).toBe(toasted)
      expect(toast()?.classList).toContain('toast-err')
      expect(button('训练模型').attributes('disabled')).toBeUndefined()
      await vi.advanceTimersByTimeAsync(9000)
      expect(mocked.fetchTask).toHaveBeenCalledTimes(1)
    })

    it('shows a refused training start in the report and a toast, with no task', async () => {
      mocked.evaluateModel.mockResolvedValue(report)
      mocked.startTraining.mockRejectedValue(new ApiError('训练进行中，请稍后'))
      const { wrapper, button, toast } = await open()
      await button('评估模型').trigger('click')
      await flushPromises()
      await button('训练模型').trigger('click')
      await flushPromises()
      expect(wrapper.find('#rp-head').text()).toBe('执行失败')
      expect(wrapper.find('.rp-error').text()).toBe('训练进行中，请稍后')
      expect(toast()?.textContent?.trim()).toBe('训练进行中，请稍后')
      expect(wrapper.find('.task-pill').exists()).toBe(false)
      expect(button('训练模型').attributes('disabled')).toBeUndefined()
    })

    it('stops following the task when the page is left', async () => {
      mocked.startTraining.mockResolvedValue({ task_id: 42, status: 'pending' })
      mocked.fetchTask.mockResolvedValue(polled('running'))
      const { wrapper, button } = await open()
      await button('训练模型').trigger('click')
      await flushPromises()
      await vi.advanceTimersByTimeAsync(3000)
      wrapper.unmount()
      await vi.advanceTimersByTimeAsync(30000)
      expect(mocked.fetchTask).toHaveBeenCalledTimes(1)
      expect(vi.getTimerCount()).toBe(0)
    })
  })

  it('evaluates, toggles the raw report and closes it; a failed evaluation is a red toast', async () => {
    mocked.evaluateModel.mockResolvedValueOnce({
      ...report,
      backend: undefined,
      sample_count: undefined,
    })
    const { wrapper, button, badge, toast } = await open()
    await button('评估模型').trigger('click')
    await flushPromises()
    expect(wrapper.findAll('.rp-metric-value').map((m) => m.text())).toEqual([
      '90.0%',
      '—',
      '自动探测',
      '3',
    ])
    expect(badge().text()).toBe('当前后端：自动探测')
    await button('查看原始数据').trigger('click')
    expect(JSON.parse(wrapper.find('.rp-raw').text())).toMatchObject({ accuracy: 0.9 })
    expect(wrapper.find('.rp-raw').text()).toContain('\n  "ok": true')
    await button('隐藏原始数据').trigger('click')
    expect(wrapper.find('.rp-raw').exists()).toBe(false)
    await button('关闭').trigger('click')
    expect(wrapper.find('.rp').exists()).toBe(false)

    mocked.evaluateModel.mockResolvedValueOnce({ ok: true, backend: 'keyword', report: {} })
    await button('评估模型').trigger('click')
    await flushPromises()
    expect(wrapper.findAll('.rp-metric-value').map((m) => m.text())).toEqual([
      '—',
      '—',
      '内置词典兜底',
      '—',
    ])
    expect(wrapper.find('.rp-table').exists()).toBe(false)
    expect(badge().classes()).toContain('bk-keyword')

    mocked.evaluateModel.mockRejectedValueOnce(new ApiError('暂无可用模型'))
    await button('评估模型').trigger('click')
    await flushPromises()
    expect(toast()?.textContent?.trim()).toBe('暂无可用模型')
    expect(toast()?.classList).toContain('toast-err')
  })

  it('recognises the sentence as typed and shows label, backend and confidence', async () => {
    mocked.recognize.mockResolvedValueOnce({
      label: '退款',
      description: '',
      backend: 'sklearn',
      confidence: 0.876,
    })
    const { wrapper, button, badge, toast } = await open()
    const input = wrapper.find('input[placeholder="例如：我要退款，什么时候能到账？"]')
    await input.setValue('   ')
    expect(button('识别').attributes('disabled')).toBeDefined()
    await input.trigger('keydown.enter')
    expect(mocked.recognize).not.toHaveBeenCalled()
    await input.setValue(' 我要退款 ')
    await button('识别').trigger('click')
    await flushPromises()
    expect(mocked.recognize).toHaveBeenCalledWith(' 我要退款 ')
    expect(wrapper.find('.it-label').text()).toBe('退款')
    expect(wrapper.find('.it-description').text()).toBe('—')
    expect(wrapper.find('.it-result-backend').text()).toBe('后端 TF-IDF+LR')
    expect(wrapper.find('.it-bar span').attributes('style')).toContain('width: 88%')
    expect(wrapper.find('.it-confidence').text()).toBe('置信度 88%')
    expect(badge().text()).toBe('当前后端：TF-IDF+LR')

    mocked.recognize.mockRejectedValueOnce(new ApiError('识别服务不可用'))
    await input.trigger('keydown.enter')
    await flushPromises()
    expect(toast()?.textContent?.trim()).toBe('识别服务不可用')
    expect(wrapper.find('.it-label').text()).toBe('退款')
  })
})
