/**
 * How the transfer-rule page reads its records: trigger types and their texts, the keyword line,
 * percentages, counts, the log's details and snapshots, and the test verdict.
 */
import type { TransferLogEntry, TransferRule, TransferTestResult, TriggerType } from './api'

export interface TriggerTypeOption {
  value: TriggerType
  title: string
  line: string
  icon: string
}

/** The editor's trigger cards, in their order. */
export const TRIGGER_TYPES: readonly TriggerTypeOption[] = [
  { value: 'explicit_request', title: '明确要求转人工', line: '客户主动要求人工', icon: '转' },
  { value: 'negative_emotion', title: '负面情绪触发', line: '不满 / 投诉 / 激动', icon: '情' },
  { value: 'emergency_safety', title: '紧急安全场景', line: '人身财产安全隐患', icon: '急' },
]

const LOG_TYPE_TEXTS: Readonly<Record<string, string>> = {
  manual: '手动转人工',
  ai_disabled: 'AI 已关闭',
  explicit_request: '明确要求',
  negative_emotion: '负面情绪',
  emergency_safety: '紧急安全',
}

export const logTypeText = (type: string) =>
  Object.hasOwn(LOG_TYPE_TEXTS, type) ? LOG_TYPE_TEXTS[type]! : type

/** Splits the keyword line at ASCII or full-width commas, trimming parts and dropping empty ones. */
export const parseKeywords = (text: string) =>
  text
    .split(/[,，]/)
    .map((part) => part.trim())
    .filter(Boolean)

export const joinKeywords = (keywords: readonly string[]) => keywords.join(',')

/** A 0..1 threshold as a whole percentage. */
export const percent = (threshold: number) => Math.round(threshold * 100)

/** Priorities this small are tried among the first and are highlighted. */
export const isEarlyPriority = (priority: number) => priority <= 10

export function ruleCounts(rules: readonly TransferRule[]) {
  const enabled = rules.filter((rule) => rule.enabled).length
  return { total: rules.length, enabled, disabled: rules.length - enabled }
}

/** "2026-03-01T09:30:45.123Z" → "2026-03-01 09:30:45". */
export const logTime = (iso: string) => iso.replace('T', ' ').slice(0, 19)

/** The log's one-line detail: a JSON detail as its text and the keywords that hit, else as stored. */
export function detailText(stored: string): string {
  let parsed: unknown
  try {
    parsed = JSON.parse(stored)
  } catch {
    return stored
  }
  if (typeof parsed !== 'object' || parsed === null) return stored
  const { detail, keywords } = parsed as { detail?: unknown; keywords?: unknown }
  const hits = Array.isArray(keywords) ? ` 命中:${keywords.join(',')}` : ''
  return `${typeof detail === 'string' ? detail : ''}${hits}`
}

/** A snapshot as the log shows it: JSON indented by one space. */
export const snapshotText = (entry: Pick<TransferLogEntry, 'context_snapshot'>) =>
  JSON.stringify(entry.context_snapshot, null, 1) ?? 'null'

/** The verdict after "结果：". */
export const verdictText = (result: TransferTestResult) =>
  result.triggered
    ? `触发转人工（${result.rule_type_label}，命中 ${result.keywords_hit.join('、')}）`
    : '不触发'
