import { describe, expect, it } from 'vitest'
import type { KnowledgeItem, MissedQuestion } from './api'
import {
  canSaveKnowledge,
  filterKnowledge,
  importReportText,
  knowledgeCounts,
  missedReference,
  missedStatus,
  missedTime,
  newKnowledgeForm,
  ownerName,
  resolveConfirmation,
} from './knowledge'

const item = (id: number, fields: Partial<KnowledgeItem> = {}): KnowledgeItem => ({
  id,
  question: '',
  answer: '',
  category: '',
  attachment: '',
  bot_id: null,
  active: true,
  hit_count: 0,
  ...fields,
})
const missed = (fields: Partial<MissedQuestion> = {}): MissedQuestion => ({
  id: 1,
  question: '能开发票吗',
  agent_answer: '',
  llm_answer: '',
  created_at: '',
  status: 'pending',
  learned: false,
  ...fields,
})

describe('knowledgeCounts', () => {
  it('counts enabled items and only exactly pending missed questions', () => {
    const items = [item(1), item(2, { active: false }), item(3)]
    const questions = ['pending', 'Pending', 'resolved', 'pending '].map((status) =>
      missed({ status }),
    )
    expect(knowledgeCounts(items, questions)).toEqual({
      total: 3,
      enabled: 2,
      disabled: 1,
      pending: 1,
    })
  })
})

describe('filterKnowledge', () => {
  const items = [
    item(1, { question: '怎么退货\n可以退货吗', answer: '7 天无理由' }),
    item(2, { question: 'Refund policy', answer: 'within 7 days' }),
    item(3, { question: '运费', answer: '满 99 包邮' }),
  ]
  it.each([
    ['', [1, 2, 3]],
    ['可以退货', [1]],
    ['7 ', [1, 2]],
    ['refund', []],
    ['Refund', [2]],
    ['包邮 ', []],
    ['99', [3]],
  ])('keyword %j keeps %j', (keyword, ids) => {
    expect(filterKnowledge(items, keyword).map((i) => i.id)).toEqual(ids)
  })
})

describe('ownerName', () => {
  const bots = [
    { id: 1, name: '售后小王' },
    { id: 2, name: '' },
  ]
  it.each([
    [null, ''],
    [1, '售后小王'],
    [2, ''],
    [9, ''],
  ])('bot %j is named %j', (botId, name) => expect(ownerName(bots, botId)).toBe(name))
})

describe('canSaveKnowledge', () => {
  it.each([
    ['问', '答', true],
    ['  \n ', '答', false],
    ['问', ' \t', false],
  ])('question %j, answer %j → %s', (question, answer, ok) => {
    expect(canSaveKnowledge({ ...newKnowledgeForm(), question, answer })).toBe(ok)
  })
})

describe('missed questions', () => {
  it.each([
    [{ agent_answer: '可以', llm_answer: 'LLM 说可以' }, '人工', '可以', '人工回答：可以'],
    [{ llm_answer: '可以开票' }, 'LLM', '可以开票', 'LLM 参考：可以开票'],
    [{ agent_answer: undefined, llm_answer: undefined }, '', '', null],
  ])('reference of %j', (fields, tag, text, reference) => {
    const question = missed(fields)
    expect(missedReference(question)).toEqual({ tag, text })
    expect(resolveConfirmation(question)).toBe(
      reference && `将以该答案写入知识库：\n\n${reference}\n\n确认？`,
    )
  })

  it.each([
    ['2026-12-16T08:30:12.123Z', '2026-12-16 08:30'],
    ['2026-12-16 08:30', '2026-12-16 08:30'],
    ['', '-'],
  ])('time %j shows %j', (createdAt, shown) => expect(missedTime(createdAt)).toBe(shown))

  it.each([
    [{ status: 'pending' }, '待处理', 'tag-waiting'],
    [{ status: 'resolved', learned: true }, '已沉淀', 'tag-closed'],
    [{ status: 'ignored', learned: false }, '已处理', 'tag-closed'],
  ])('status of %j', (fields, label, tagClass) => {
    expect(missedStatus(missed(fields))).toEqual({ label, tagClass })
  })
})

describe('importReportText', () => {
  const refused = (n: number) =>
    Array.from({ length: n }, (_, i) => ({ line: i + 2, reason: '答案为空' }))
  it.each([
    [{ imported: 5 }, '导入成功 5 条'],
    [{ imported: 0, skipped: 0, refused: [] }, '导入成功 0 条'],
    [{ imported: 3, skipped: 2 }, '导入成功 3 条\n跳过已存在的问题 2 条'],
    [
      { imported: 1, refused: [{ line: 7, reason: '问题为空' }] },
      '导入成功 1 条\n未导入 1 行：\n第 7 行：问题为空',
    ],
  ])('%j → %j', (report, text) => expect(importReportText(report)).toBe(text))

  it('lists ten refused rows and marks the rest with "…"', () => {
    const lines = importReportText({ imported: 0, skipped: 1, refused: refused(12) }).split('\n')
    expect(lines.slice(0, 3)).toEqual(['导入成功 0 条', '跳过已存在的问题 1 条', '未导入 12 行：'])
    expect(lines.slice(3)).toHaveLength(11)
    expect(lines.at(-2)).toBe('第 11 行：答案为空')
    expect(lines.at(-1)).toBe('…')
    expect(
      importReportText({ imported: 0, refused: refused(10) }).endsWith('第 11 行：答案为空'),
    ).toBe(true)
  })
})
