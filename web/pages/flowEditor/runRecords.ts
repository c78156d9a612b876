/** Texts of the run records dialog. */
import type { ApprovalAnswer } from './toolsApi'

const RUN_STATUS_TEXTS = new Map([
  ['pending_approval', '待审批'],
  ['completed', '已完成'],
  ['transferred', '已转人工'],
  ['failed', '执行失败'],
])

export const PENDING_APPROVAL = 'pending_approval'

/** A run's state as its tag reads it; a state this page does not know is shown as itself. */
export const runStatusText = (status: string): string => RUN_STATUS_TEXTS.get(status) ?? status

/** The tag's classes; each known state has its colour under `run-<status>`. */
export const runStatusClasses = (status: string): string[] => ['tag', `run-${status}`]

/** "MM-DD HH:MM" out of "YYYY-MM-DD HH:MM:SS". */
export const monthDayMinute = (dateTime: string): string => dateTime.slice(5, 16)

export const approvalQuestion = (approved: boolean): string =>
  approved ? '确认同意该审批？' : '确认拒绝该审批？流程将沿「拒绝」分支继续（通常转人工）。'

/** What the alert says after a decision: the continuation's reply, if there is one. */
export const approvalDoneText = (answer: ApprovalAnswer | null | ''): string =>
  (answer && answer.reply) || '已处理'
