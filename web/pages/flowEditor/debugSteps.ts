/** How the debug dialog writes out the steps of a debug run. */
import { nodeKind } from './nodeKinds'
import type { DebugStep } from './toolsApi'

/** A node kind's label; a kind this page does not know is shown as itself. */
export const stepKindLabel = (type: string): string => nodeKind(type).label

const given = (value: unknown): value is string | number =>
  value !== undefined && value !== null && value !== ''

/** The parts after the kind, each only when the step has it. An HTTP status of 0 is still one. */
export function stepDetails(step: DebugStep): string[] {
  const details: string[] = []
  if (given(step.label)) details.push(`条件：${step.label}`)
  if (given(step.hit)) details.push(`命中：${step.hit}`)
  if (given(step.status))
    details.push(`HTTP ${step.status}${given(step.error) ? `（${step.error}）` : ''}`)
  if (given(step.action))
    details.push(`审批：${step.action === 'pending' ? '等待人工审批' : step.action}`)
  if (given(step.note)) details.push(`备注：${step.note}`)
  return details
}

/** The whole line of one step: "[kind]" and its details. */
export const debugStepLine = (step: DebugStep): string =>
  [`[${stepKindLabel(step.type)}]`, ...stepDetails(step)].join(' ')
