import { ref, shallowRef } from 'vue'
import { errorText } from '@/core/api'
import { usePolling } from '@/core/usePolling'
import type { ToastKind } from '@/core/useToast'
import {
  evaluateModel,
  fetchTask,
  startTraining,
  type EvaluationReport,
  type TrainingBackend,
  type TrainingTask,
} from './api'
import { doneReport, failedReport, trainEpochs } from './intents'

/** How often a running training task is asked for its state. */
export const TASK_POLL_MS = 3000

export interface TrainingOptions {
  /** Tells the user of a failure. */
  notify: (text: string, kind: ToastKind) => void
  /** Reads the categories again once a model has been trained. */
  reload: () => void
}

/**
 * The model side of the intent page: starting a training task and following it until it ends,
 * evaluating the model, the report either gives, and the backend now in effect. A task is
 * followed only while the page is open; coming back shows no task until a new one starts.
 */
export function useTraining({ notify, reload }: TrainingOptions) {
  const report = shallowRef<EvaluationReport | null>(null)
  const task = shallowRef<TrainingTask | null>(null)
  const training = ref(false)
  const currentBackend = ref('auto')
  const poll = usePolling(TASK_POLL_MS)

  /** Whatever answer names a backend says which one is now in effect. */
  function adoptBackend(backend: string | undefined): void {
    if (backend) currentBackend.value = backend
  }

  function follow(polled: TrainingTask): void {
    task.value = polled
    if (polled.status === 'done') {
      poll.stop()
      training.value = false
      report.value = doneReport(polled)
      adoptBackend(report.value.backend)
      reload()
    } else if (polled.status === 'failed' || polled.status === 'canceled') {
      poll.stop()
      training.value = false
      report.value = failedReport(polled)
      notify(polled.error || '训练失败', 'err')
    }
  }

  async function train(backend: TrainingBackend, epochs: unknown): Promise<void> {
    report.value = null
    let started: { task_id: number; status: string }
    try {
      started = await startTraining(backend, trainEpochs(epochs))
    } catch (error) {
      const message = errorText(error)
      report.value = { ok: false, error: message }
      notify(message, 'err')
      return
    }
    task.value = { id: started.task_id, status: started.status }
    training.value = true
    poll.start(() => fetchTask(started.task_id), follow)
  }

  async function evaluate(): Promise<void> {
    try {
      report.value = await evaluateModel()
      adoptBackend(report.value.backend)
    } catch (error) {
      notify(errorText(error), 'err')
    }
  }

  const closeReport = () => (report.value = null)

  return { report, task, training, currentBackend, adoptBackend, train, evaluate, closeReport }
}
