import { describe, expect, it } from 'vitest'
import type { IntentCategory, IntentTemplate, TrainingTask } from './api'
import {
  backendName,
  badgeBackendName,
  confidencePercent,
  doneReport,
  failedReport,
  firstCharacter,
  importQuestion,
  intentCounts,
  isSmallCategory,
  metricPercent,
  qualityClass,
  reportRows,
  taskStatusText,
  templateAvatarClass,
  trainEpochs,
} from './intents'

const category = (id: number, sample_count?: number): IntentCategory => ({
  id,
  name: `意图${id}`,
  builtin: false,
  sample_count,
})

const template = (fields: Partial<IntentTemplate> = {}): IntentTemplate => ({
  industry: '电商零售',
  description: '',
  intent_count: 6,
  sample_count: 48,
  imported: false,
  imported_intents: [],
  ...fields,
})

describe('intent page rules', () => {
  it.each([
    ['bert_crf', 'BERT+CRF', 'BERT+CRF'],
    ['sklearn', 'TF-IDF+LR', 'TF-IDF+LR'],
    ['keyword', '内置词典兜底', '内置词典兜底'],
    ['auto', '自动探测', '自动探测'],
    ['fasttext', 'fasttext', '自动探测'],
    ['toString', 'toString', '自动探测'],
    ['', '—', '自动探测'],
  ])('names the backend %o as %o, and in the badge as %o', (value, name, badge) => {
    expect(backendName(value)).toBe(name)
    expect(badgeBackendName(value)).toBe(badge)
  })

  it('names an absent backend "—"', () => {
    expect(backendName(undefined)).toBe('—')
    expect(backendName(null)).toBe('—')
  })

  it.each([
    [0.9, '90.0%'],
    [90, '90.0%'],
    [1, '100.0%'],
    [0, '0.0%'],
    [0.8765, '87.7%'],
    [1.5, '1.5%'],
    ['0.5', '50.0%'],
    [undefined, '—'],
    [null, '—'],
    ['', '—'],
    ['abc', '—'],
    [Number.NaN, '—'],
    [Number.POSITIVE_INFINITY, '—'],
    [{}, '—'],
  ])('shows the metric %o as %o', (value, shown) => {
    expect(metricPercent(value)).toBe(shown)
  })

  it.each([
    [0.85, 'good'],
    [1, 'good'],
    [85, 'good'],
    [0.849, 'mid'],
    [0.6, 'mid'],
    [60, 'mid'],
    [0.599, 'low'],
    [0, 'low'],
    [undefined, 'low'],
    ['x', 'low'],
  ])('colours an F1 of %o %s', (f1, quality) => {
    expect(qualityClass(f1)).toBe(quality)
  })

  it.each([
    [0.876, 88],
    [87.6, 88],
    [1, 100],
    [0, 0],
    [0.004, 0],
    [0.005, 1],
    ['0.5', 50],
    [undefined, 0],
    [null, 0],
    ['很高', 0],
    [Number.NaN, 0],
  ])('shows a confidence of %o as %d%%', (confidence, percentage) => {
    expect(confidencePercent({ label: '问候', confidence })).toBe(percentage)
  })

  it('makes a row of every report member with a precision, in order, averages included', () => {
    const line = (f1: number) => ({ precision: 0.8, recall: 0.7, 'f1-score': f1, support: 12 })
    const rows = reportRows({
      report: {
        退款: line(0.9),
        accuracy: 0.88,
        问候: line(0.5),
        broken: { recall: 0.1 },
        nothing: null,
        list: [1, 2],
        'macro avg': line(0.7),
        'weighted avg': { precision: 0.75 },
      },
    })
    expect(rows).toEqual([
      { label: '退款', precision: 0.8, recall: 0.7, f1: 0.9, support: 12 },
      { label: '问候', precision: 0.8, recall: 0.7, f1: 0.5, support: 12 },
      { label: 'macro avg', precision: 0.8, recall: 0.7, f1: 0.7, support: 12 },
      {
        label: 'weighted avg',
        precision: 0.75,
        recall: undefined,
        f1: undefined,
        support: undefined,
      },
    ])
    expect(reportRows({ ok: true })).toEqual([])
  })

  it.each([
    [[], [], { categories: 0, samples: 0, importedTemplates: 0, templates: 0, smallest: 0 }],
    [
      [category(1, 12), category(2, 3), category(3, undefined)],
      [template({ imported: true }), template(), template({ imported: true })],
      { categories: 3, samples: 15, importedTemplates: 2, templates: 3, smallest: 0 },
    ],
    [
      [category(1, 12), category(2, 30)],
      [template()],
      { categories: 2, samples: 42, importedTemplates: 0, templates: 1, smallest: 12 },
    ],
  ])('counts %j with templates %j', (categories, templates, counts) => {
    expect(intentCounts(categories, templates)).toEqual(counts)
  })

  it.each([
    [9, true],
    [10, false],
    [0, true],
    [undefined, true],
  ])('flags a category of %o samples: %s', (count, small) => {
    expect(isSmallCategory(category(1, count))).toBe(small)
  })

  it.each([
    ['pending', '排队中…'],
    ['running', '训练中…'],
    ['done', '训练完成'],
    ['failed', '训练失败'],
    ['canceled', '已取消'],
    ['cancelled', ''],
    ['constructor', ''],
    ['', ''],
  ])('calls the task status %o %o', (status, text) => {
    expect(taskStatusText(status)).toBe(text)
  })

  it.each([
    ['', 5],
    [0, 5],
    ['abc', 5],
    [undefined, 5],
    [12, 12],
    ['3', 3],
  ])('trains with %o epochs as %d', (value, epochs) => {
    expect(trainEpochs(value)).toBe(epochs)
  })

  const task = (fields: Partial<TrainingTask>): TrainingTask => ({
    id: 7,
    status: 'done',
    ...fields,
  })
  it.each([
    [
      task({ payload: '{"backend":"sklearn","result":{"ok":true,"accuracy":0.9}}' }),
      { ok: true, accuracy: 0.9 },
    ],
    [task({ payload: '{"backend":"sklearn"}' }), task({ payload: '{"backend":"sklearn"}' })],
    [task({}), task({})],
    [task({ payload: '' }), task({ payload: '' })],
    [task({ payload: '{not json' }), task({ payload: '{not json' })],
  ])('reads the report of the finished task %j', (finished, report) => {
    expect(doneReport(finished)).toEqual(report)
  })

  it.each([
    [task({ status: 'failed', error: '样本不足' }), '样本不足'],
    [task({ status: 'failed', error: '' }), '训练失败'],
    [task({ status: 'canceled' }), '已取消'],
  ])('turns the ended task %j into a failed report saying %o', (ended, error) => {
    expect(failedReport(ended)).toEqual({ ok: false, error })
  })

  it('asks before importing a template, with its sizes', () => {
    expect(
      importQuestion(template({ industry: '教育培训', intent_count: 5, sample_count: 40 })),
    ).toBe('导入「教育培训」行业模板？将新增 5 个意图分类及 40 条示例样本。')
  })

  it.each([
    [0, 'av-1'],
    [4, 'av-5'],
    [5, 'av-1'],
    [7, 'av-3'],
  ])('colours the template avatar at position %d %s', (position, className) => {
    expect(templateAvatarClass(position)).toBe(className)
  })

  it.each([
    ['电商零售', '电'],
    ['𠮷野家', '𠮷'],
    ['', ''],
  ])('takes %o by its first character %o', (text, first) => {
    expect(firstCharacter(text)).toBe(first)
  })
})
