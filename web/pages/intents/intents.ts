/** How the intent page reads its records: backend names, metrics, report rows, counters, texts. */
import type {
  EvaluationReport,
  IntentCategory,
  IntentTemplate,
  Recognition,
  ReportLine,
  TrainingBackend,
  TrainingTask,
} from './api'

export interface BackendChoice {
  value: TrainingBackend
  title: string
  line: string
}

/** The backends a training run can use, in the order they are offered. */
export const TRAINING_BACKENDS: readonly BackendChoice[] = [
  { value: 'sklearn', title: 'TF-IDF + LR', line: '轻量快速，CPU 秒级完成' },
  { value: 'bert_crf', title: 'BERT + CRF', line: '高精度，需 GPU/较长训练时间' },
]

const BACKEND_NAMES = new Map([
  ['bert_crf', 'BERT+CRF'],
  ['sklearn', 'TF-IDF+LR'],
  ['keyword', '内置词典兜底'],
  ['auto', '自动探测'],
])

/** A backend value as shown anywhere on the page: an unknown one verbatim, none as "—". */
export const backendName = (value: string | null | undefined) =>
  value ? (BACKEND_NAMES.get(value) ?? value) : '—'

/** The header badge names only backends it knows; anything else is still being detected. */
export const badgeBackendName = (value: string) =>
  BACKEND_NAMES.get(value) ?? (BACKEND_NAMES.get('auto') as string)

/** A JSON value as a number; blanks, nulls and other shapes are not numbers. */
function asNumber(value: unknown): number {
  if (typeof value === 'number') return value
  if (typeof value === 'string' && value.trim() !== '') return Number(value)
  return Number.NaN
}

/**
 * A fraction becomes a percentage; a value above 1 already is one. The product is cut to twelve
 * digits so that 0.8765 gives 87.65 and not 87.64999…, which would round down.
 */
const asPercentage = (value: number) => (value <= 1 ? Number((value * 100).toPrecision(12)) : value)

/** A metric as "90.0%", whether it came as 0.9 or as 90; "—" when it is not a number. */
export function metricPercent(value: unknown): string {
  const number = asNumber(value)
  return Number.isFinite(number) ? `${asPercentage(number).toFixed(1)}%` : '—'
}

export type Quality = 'good' | 'mid' | 'low'

/** The colour of an F1 value: green from 85 %, amber from 60 %, red below (and for non-numbers). */
export function qualityClass(f1: unknown): Quality {
  const percentage = asPercentage(asNumber(f1))
  if (percentage >= 85) return 'good'
  if (percentage >= 60) return 'mid'
  return 'low'
}

/** A recognition's confidence as a whole percentage; 0 when it is absent or not a number. */
export function confidencePercent(result: Recognition): number {
  const number = result.confidence === undefined ? 0 : asNumber(result.confidence)
  return Number.isFinite(number) ? Math.round(asPercentage(number)) : 0
}

export interface ReportRow {
  label: string
  precision: unknown
  recall: unknown
  f1: unknown
  support: unknown
}

const isReportLine = (value: unknown): value is ReportLine =>
  typeof value === 'object' && value !== null && 'precision' in value

/** One row per member of the report that is a line (averages included), in the report's order. */
export const reportRows = (report: EvaluationReport): ReportRow[] =>
  Object.entries(report.report ?? {}).flatMap(([label, line]) =>
    isReportLine(line)
      ? [
          {
            label,
            precision: line.precision,
            recall: line.recall,
            f1: line['f1-score'],
            support: line.support,
          },
        ]
      : [],
  )

export function intentCounts(
  categories: readonly IntentCategory[],
  templates: readonly IntentTemplate[],
) {
  const sizes = categories.map((category) => category.sample_count ?? 0)
  return {
    categories: categories.length,
    samples: sizes.reduce((sum, size) => sum + size, 0),
    importedTemplates: templates.filter((template) => template.imported).length,
    templates: templates.length,
    smallest: sizes.length === 0 ? 0 : Math.min(...sizes),
  }
}

/** Under this many samples a category is flagged as too small to learn from. */
export const ENOUGH_SAMPLES = 10

export const isSmallCategory = (category: IntentCategory) =>
  (category.sample_count ?? 0) < ENOUGH_SAMPLES

const STATUS_TEXTS = new Map([
  ['pending', '排队中…'],
  ['running', '训练中…'],
  ['done', '训练完成'],
  ['failed', '训练失败'],
  ['canceled', '已取消'],
])

/** The task pill's text; a status the page does not know has none. */
export const taskStatusText = (status: string) => STATUS_TEXTS.get(status) ?? ''

/** Statuses after which a task changes no more. */
export const isFinished = (status: string) =>
  status === 'done' || status === 'failed' || status === 'canceled'

export const isBusy = (status: string) => status === 'pending' || status === 'running'

/** The epochs field as sent: empty, 0 or not a number trains with 5. */
export const trainEpochs = (value: unknown) => Number(value) || 5

/** The report of a finished task: its payload's `result`, else the task record itself. */
export function doneReport(task: TrainingTask): EvaluationReport {
  const payload = parsePayload(task.payload)
  const result = payload?.result
  return typeof result === 'object' && result !== null
    ? (result as EvaluationReport)
    : (task as EvaluationReport)
}

function parsePayload(payload: unknown): Record<string, unknown> | null {
  if (typeof payload === 'object' && payload !== null) return payload as Record<string, unknown>
  if (typeof payload !== 'string' || payload === '') return null
  try {
    const parsed: unknown = JSON.parse(payload)
    return typeof parsed === 'object' && parsed !== null
      ? (parsed as Record<string, unknown>)
      : null
  } catch {
    return null
  }
}

/** The report of a failed or canceled task: its error, or what its status says. */
export const failedReport = (task: TrainingTask): EvaluationReport => ({
  ok: false,
  error: task.error || taskStatusText(task.status),
})

export const importQuestion = (template: IntentTemplate) =>
  `导入「${template.industry}」行业模板？将新增 ${template.intent_count} 个意图分类及 ${template.sample_count} 条示例样本。`

/** The template avatar colour follows the card's place in the grid. */
export const templateAvatarClass = (position: number) => `av-${(position % 5) + 1}`

/** The first character of a name, whole even outside the basic plane. */
export const firstCharacter = (text: string) => [...text][0] ?? ''
