/**
 * The microphone button's recording session: a first click starts recording, a second stops it
 * and hands over what was recorded. Clicks while the microphone is being asked for are ignored,
 * and a recording still running when the owner goes away is stopped and dropped.
 */
import { onScopeDispose, ref } from 'vue'
import { startRecording, type Recording } from './recorder'

export interface RecorderToggleOptions {
  /** Whether a recording may start at all; when not, this tells the user why. */
  canStart?: () => boolean
  /** The microphone could not be used. */
  onMicFailure: (error: unknown) => void
  /** Recording began. */
  onStarted?: () => void
  /** Recording ended, by the button or because the owner went away. */
  onStopped?: () => void
  /** What was recorded; never called once the owner is gone. */
  onRecorded: (recording: Blob) => Promise<void> | void
}

export function useRecorderToggle(options: RecorderToggleOptions) {
  const recording = ref(false)
  let current: Recording | null = null
  let starting = false
  let disposed = false

  async function start(): Promise<void> {
    if (options.canStart && !options.canStart()) return
    starting = true
    try {
      current = await startRecording()
    } catch (error) {
      options.onMicFailure(error)
      return
    } finally {
      starting = false
    }
    if (disposed) {
      void current.stop()
      current = null
      return
    }
    recording.value = true
    options.onStarted?.()
  }

  async function finish(): Promise<void> {
    const active = current
    current = null
    recording.value = false
    if (!active) return
    const recorded = await active.stop()
    options.onStopped?.()
    if (!disposed) await options.onRecorded(recorded)
  }

  function toggle(): void {
    if (recording.value) void finish()
    else if (!starting) void start()
  }

  onScopeDispose(() => {
    disposed = true
    recording.value = false
    options.onStopped?.()
    void current?.stop()
    current = null
  })

  /** Whether the owner is still there, for work that finishes after it may have gone. */
  const alive = () => !disposed

  return { recording, toggle, alive }
}
