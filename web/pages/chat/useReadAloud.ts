/** Reads a bot answer aloud through the backend's speech synthesis. Failures stay silent. */
import { onScopeDispose } from 'vue'
import { synthesizeSpeech } from './api'

export function useReadAloud() {
  let playing: { audio: HTMLAudioElement; url: string } | null = null

  function stop(): void {
    if (!playing) return
    playing.audio.pause()
    URL.revokeObjectURL(playing.url)
    playing = null
  }

  async function speak(text: string): Promise<void> {
    try {
      const sound = await synthesizeSpeech(text)
      if (!sound) return
      stop()
      const url = URL.createObjectURL(sound)
      const audio = new Audio(url)
      const current = { audio, url }
      playing = current
      audio.onended = () => {
        if (playing === current) stop()
      }
      await audio.play()
    } catch {
      // Reading aloud is a convenience; the text is on screen anyway.
    }
  }

  onScopeDispose(stop)

  return { speak }
}
