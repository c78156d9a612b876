/**
 * Speech to text: the microphone button records, a second click stops, and the recording goes to
 * the speech recogniser as a 16 kHz mono WAV. The recognised text is handed to `onText`.
 */
import { onScopeDispose, ref } from 'vue'
import { startRecording, type Recording } from '@/core/recorder'
import { recordingToWav } from '@/core/wav'
import { recognizeSpeech } from './api'

export interface VoiceInputOptions {
  onText: (text: string) => void
  /** Tells the visitor that the microphone cannot be used. */
  onMicFailure: () => void
  /** Tells the visitor that recognition failed, with the reason when there is one. */
  onFailure: (message: string) => void
}

export function useVoiceInput(options: VoiceInputOptions) {
  const recording = ref(false)
  let current: Recording | null = null
  let starting = false
  let disposed = false

  async function start(): Promise<void> {
    starting = true
    try {
      current = await startRecording()
    } catch {
      options.onMicFailure()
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
  }

  async function finish(): Promise<void> {
    const active = current
    current = null
    recording.value = false
    if (!active) return
    try {
      const wav = await recordingToWav(await active.stop())
      const { text } = await recognizeSpeech(wav)
      if (!disposed && typeof text === 'string' && text.trim()) options.onText(text)
    } catch (error) {
      if (!disposed) options.onFailure(error instanceof Error ? error.message : '')
    }
  }

  /** The microphone button: start recording, or end it. */
  function toggle(): void {
    if (recording.value) void finish()
    else if (!starting) void start()
  }

  onScopeDispose(() => {
    disposed = true
    recording.value = false
    void current?.stop()
    current = null
  })

  return { recording, toggle }
}
