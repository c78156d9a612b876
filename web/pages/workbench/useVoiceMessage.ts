/**
 * Voice messages: the microphone button records, a second click stops, and the recording goes out
 * as a 16 kHz mono WAV file with its length ("0:07") as the caption.
 */
import { ref } from 'vue'
import { canRecord } from '@/core/recorder'
import { useRecorderToggle } from '@/core/useRecorderToggle'
import { recordingToWav } from '@/core/wav'
import { uploadChatFile } from './api'
import { UPLOAD_FAILED_PREFIX, type MediaMessages } from './useMediaMessages'

export const NO_RECORDING_ALERT = '当前浏览器不支持录音'
export const MIC_FAILED_PREFIX = '无法访问麦克风：'

/** "0:" and the seconds, at least two digits. */
export function voiceCaption(seconds: number): string {
  return `0:${String(seconds).padStart(2, '0')}`
}

/** The error's message; a browser's DOMException carries one too. */
function message(error: unknown): string {
  const text = (error as { message?: unknown } | null)?.message
  return typeof text === 'string' ? text : ''
}

export function useVoiceMessage(media: Pick<MediaMessages, 'sendMedia'>) {
  const seconds = ref(0)
  let ticker: ReturnType<typeof setInterval> | null = null

  function stopTicker(): void {
    if (ticker !== null) clearInterval(ticker)
    ticker = null
  }

  const { recording, toggle } = useRecorderToggle({
    canStart() {
      if (!canRecord()) window.alert(NO_RECORDING_ALERT)
      return canRecord()
    },
    onMicFailure: (error) => window.alert(MIC_FAILED_PREFIX + message(error)),
    onStarted() {
      seconds.value = 0
      ticker = setInterval(() => seconds.value++, 1000)
    },
    onStopped: stopTicker,
    async onRecorded(recorded) {
      try {
        if (!recorded.size) return
        const wav = await recordingToWav(recorded)
        const upload = await uploadChatFile(wav, `语音_${Date.now()}.wav`)
        await media.sendMedia({
          kind: 'audio',
          url: upload.url,
          fileName: upload.file_name,
          size: wav.size,
          caption: voiceCaption(seconds.value),
        })
      } catch (error) {
        window.alert(UPLOAD_FAILED_PREFIX + message(error))
      } finally {
        seconds.value = 0
      }
    },
  })

  return { recording, seconds, toggle }
}
