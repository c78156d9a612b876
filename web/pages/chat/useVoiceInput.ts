/**
 * Speech to text: the microphone button records, a second click stops, and the recording goes to
 * the speech recogniser as a 16 kHz mono WAV. The recognised text is handed to `onText`.
 */
import { useRecorderToggle } from '@/core/useRecorderToggle'
import { recognizeSpeech } from './api'

export interface VoiceInputOptions {
  onText: (text: string) => void
  /** Tells the visitor that the microphone cannot be used. */
  onMicFailure: () => void
  /** Tells the visitor that recognition failed, with the reason when there is one. */
  onFailure: (message: string) => void
}

export function useVoiceInput(options: VoiceInputOptions) {
  const { recording, toggle, alive } = useRecorderToggle({
    onMicFailure: () => options.onMicFailure(),
    async onRecorded(recorded) {
      try {
        // The converter comes with the first recording: most visitors never speak to the page.
        const { recordingToWav } = await import('@/core/wav')
        const { text } = await recognizeSpeech(await recordingToWav(recorded))
        if (alive() && typeof text === 'string' && text.trim()) options.onText(text)
      } catch (error) {
        if (alive()) options.onFailure(error instanceof Error ? error.message : '')
      }
    },
  })

  return { recording, toggle }
}
