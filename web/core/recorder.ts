/**
 * Microphone recording with the browser's media recorder in its default format. The recording is
 * handed back as one `audio/webm` blob; `recordingToWav` (./wav.ts) turns it into what the backend
 * takes.
 */

export interface Recording {
  /** Stops the recorder, releases the microphone and resolves with everything recorded. */
  stop(): Promise<Blob>
}

/** Whether this browser can record from a microphone at all. */
export function canRecord(): boolean {
  return (
    typeof navigator !== 'undefined' &&
    typeof navigator.mediaDevices?.getUserMedia === 'function' &&
    typeof MediaRecorder !== 'undefined'
  )
}

/**
 * Asks for the microphone and starts recording. Rejects when the browser cannot record or the
 * user (or the system) refuses the microphone.
 */
export async function startRecording(): Promise<Recording> {
  if (!canRecord()) throw new Error('当前浏览器不支持录音')
  const stream = await navigator.mediaDevices.getUserMedia({ audio: true })
  const release = () => stream.getTracks().forEach((track) => track.stop())

  let recorder: MediaRecorder
  try {
    recorder = new MediaRecorder(stream)
  } catch (error) {
    release()
    throw error
  }
  const chunks: Blob[] = []
  recorder.ondataavailable = (event) => {
    if (event.data.size > 0) chunks.push(event.data)
  }
  const stopped = new Promise<Blob>((resolve) => {
    recorder.onstop = () => {
      release()
      resolve(new Blob(chunks, { type: 'audio/webm' }))
    }
  })
  recorder.start()

  return {
    stop() {
      if (recorder.state !== 'inactive') recorder.stop()
      return stopped
    },
  }
}
