/**
 * Voice messages: the microphone button records, a second click stops, and the recording goes out
 * as a 16 kHz mono WAV file with its length ("0:07") as the caption.
 */
import { onScopeDispose, ref } from 'vue'
import { canRecord, startRecording, type Recording } from '@/core/recorder'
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
  const recording = ref(false)
  const seconds = ref(0)
  let current: Recording | null = null
  let starting = false
  let ticker: ReturnType<typeof setInterval> | null = null
  let disposed = false

  function stopTicker(): void {
    if (ticker !== null) clearInterval(ticker)
    ticker = null
  }

  async function start(): Promise<void> {
    if (!canRecord()) {
      window.alert(NO_RECORDING_ALERT)
      return
    }
    starting = true
    try {
      current = await startRecording()
    } catch (error) {
      window.alert(MIC_FAILED_PREFIX + message(error))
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
    seconds.value = 0
    ticker = setInterval(() => seconds.value++, 1000)
  }

  async function finish(): Promise<void> {
    const active = current
    current = null
    recording.value = false
    if (!active) return
    const recorded = await active.stop()
    stopTicker()
    try {
      if (!recorded.size || disposed) return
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
  }

  /** The microphone button: start recording, or end it and send what was recorded. */
  function toggle(): void {
    if (recording.value) void finish()
    else if (!starting) void start()
  }

  onScopeDispose(() => {
    disposed = true
    recording.value = false
    stopTicker()
    void current?.stop()
    current = null
  })

  return { recording, seconds, toggle }
}
