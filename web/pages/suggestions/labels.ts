/** How the suggestion page names its tabs, periods and states. */
import type { Suggestion, SuggestionStatus } from './api'

export interface SuggestionTab {
  label: string
  /** Absent for "全部". */
  status?: SuggestionStatus
}

export const SUGGESTION_TABS: readonly SuggestionTab[] = [
  { label: '待处理', status: 'pending' },
  { label: '已应用', status: 'applied' },
  { label: '已忽略', status: 'ignored' },
  { label: '全部' },
]

/** The empty row names the tab by its label: "暂无已忽略建议"; "暂无建议" for all. */
export const emptyText = (tab: SuggestionTab) => (tab.status ? `暂无${tab.label}建议` : '暂无建议')

/** "2026-12-09" → "12-09 起". */
export const periodText = (periodStart: string) => `${periodStart.slice(5, 10)} 起`

/** The chip of a handled suggestion. */
export const statusChip = (status: SuggestionStatus) =>
  status === 'applied'
    ? { label: '已应用', tagClass: 'tag-active' }
    : { label: '已忽略', tagClass: 'tag-closed' }

/** The question before applying; none when there is no candidate answer to show. */
export const applyConfirmation = (suggestion: Suggestion) =>
  suggestion.candidate_answer
    ? ['将使用候选标准答案写入知识库：', '', suggestion.candidate_answer, '', '确认应用？'].join(
        '\n',
      )
    : null

export const generatedText = (created: number) => `本次分析生成 ${created} 条新建议`

export const appliedText = (msg: string | undefined) => msg || '已应用'
