/** How the knowledge page reads its records: counts, the filter, owners and missed questions. */
import type { BotName, ImportReport, KnowledgeFields, KnowledgeItem, MissedQuestion } from './api'

export function knowledgeCounts(
  items: readonly KnowledgeItem[],
  missed: readonly MissedQuestion[],
) {
  const enabled = items.filter((item) => item.active).length
  return {
    total: items.length,
    enabled,
    disabled: items.length - enabled,
    pending: missed.filter((question) => question.status === 'pending').length,
  }
}

/** Items whose question or answer contains the keyword exactly as typed (case and blanks kept). */
export const filterKnowledge = (items: readonly KnowledgeItem[], keyword: string) =>
  keyword === ''
    ? items
    : items.filter((item) => item.question.includes(keyword) || item.answer.includes(keyword))

export const emptyKnowledgeText = (keyword: string) =>
  keyword ? '未找到匹配知识，换个关键词试试' : '暂无知识，点击「新建知识」或「导入 CSV」'

export const categoryText = (category: string) => category || '默认'

/** The owning bot's name, or "" for global knowledge and for a bot that no longer exists. */
export const ownerName = (bots: readonly BotName[], botId: number | null) =>
  botId === null ? '' : (bots.find((bot) => bot.id === botId)?.name ?? '')

export const newKnowledgeForm = (): KnowledgeFields => ({
  question: '',
  answer: '',
  category: '默认',
  attachment: '',
  bot_id: null,
})

export const knowledgeForm = (item: KnowledgeItem): KnowledgeFields => ({
  question: item.question,
  answer: item.answer,
  category: item.category,
  attachment: item.attachment || '',
  bot_id: item.bot_id ?? null,
})

export const canSaveKnowledge = (form: KnowledgeFields) =>
  form.question.trim() !== '' && form.answer.trim() !== ''

/** What a missed question's reference cell shows: a source tag and the text. */
export function missedReference(question: MissedQuestion): {
  tag: '' | '人工' | 'LLM'
  text: string
} {
  if (question.agent_answer) return { tag: '人工', text: question.agent_answer }
  if (question.llm_answer) return { tag: 'LLM', text: question.llm_answer }
  return { tag: '', text: '' }
}

/** The confirmation before a missed question becomes knowledge; none without a reference. */
export function resolveConfirmation(question: MissedQuestion): string | null {
  const reference = question.agent_answer
    ? `人工回答：${question.agent_answer}`
    : question.llm_answer
      ? `LLM 参考：${question.llm_answer}`
      : null
  return reference === null
    ? null
    : ['将以该答案写入知识库：', '', reference, '', '确认？'].join('\n')
}

/** "2026-12-16T08:30:12Z" → "2026-12-16 08:30"; "-" when there is no time. */
export const missedTime = (createdAt: string) =>
  createdAt ? createdAt.replace('T', ' ').slice(0, 16) : '-'

export function missedStatus(question: MissedQuestion): { label: string; tagClass: string } {
  if (question.status === 'pending') return { label: '待处理', tagClass: 'tag-waiting' }
  return { label: question.learned ? '已沉淀' : '已处理', tagClass: 'tag-closed' }
}

/** Refused rows listed in the import alert; the rest are summed up by "…". */
export const REFUSED_LINES_SHOWN = 10

/** The alert after an import: the count, then what was skipped and which rows were refused. */
export function importReportText(report: ImportReport): string {
  const lines = [`导入成功 ${report.imported} 条`]
  if (report.skipped) lines.push(`跳过已存在的问题 ${report.skipped} 条`)
  const refused = report.refused ?? []
  if (refused.length > 0) {
    lines.push(`未导入 ${refused.length} 行：`)
    for (const row of refused.slice(0, REFUSED_LINES_SHOWN))
      lines.push(`第 ${row.line} 行：${row.reason}`)
    if (refused.length > REFUSED_LINES_SHOWN) lines.push('…')
  }
  return lines.join('\n')
}
