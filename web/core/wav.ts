/**
 * Recorded speech as a WAV file of 16 kHz, mono, 16-bit PCM: what the speech recogniser and the
 * voice messages of the workbench expect. The conversion itself is plain code over sample arrays;
 * only `recordingToWav` needs the browser's audio decoder.
 */

export const WAV_SAMPLE_RATE = 16_000
export const WAV_HEADER_BYTES = 44
const BYTES_PER_SAMPLE = 2

/**
 * Mixes `channels` down to one and converts it from `sampleRate` to `targetRate`. The result has
 * ⌊frames × targetRate ÷ sampleRate⌋ samples. Down-sampling averages the input samples that fall
 * into each output sample's span (which keeps most of the folded-back noise out); up-sampling
 * interpolates linearly.
 */
export function resampleToMono(
  channels: readonly Float32Array[],
  sampleRate: number,
  targetRate: number = WAV_SAMPLE_RATE,
): Float32Array {
  const frames = channels.length ? Math.min(...channels.map((c) => c.length)) : 0
  if (!frames || !(sampleRate > 0)) return new Float32Array(0)

  const mono = new Float32Array(frames)
  for (const channel of channels) {
    for (let i = 0; i < frames; i++) mono[i]! += channel[i]! / channels.length
  }
  if (sampleRate === targetRate) return mono

  const length = Math.floor((frames * targetRate) / sampleRate)
  const out = new Float32Array(length)
  const step = sampleRate / targetRate
  if (step > 1) {
    for (let i = 0; i < length; i++) {
      const from = Math.floor(i * step)
      const to = Math.min(frames, Math.max(from + 1, Math.floor((i + 1) * step)))
      let sum = 0
      for (let j = from; j < to; j++) sum += mono[j]!
      out[i] = sum / (to - from)
    }
  } else {
    for (let i = 0; i < length; i++) {
      const position = i * step
      const left = Math.floor(position)
      const right = Math.min(frames - 1, left + 1)
      const fraction = position - left
      out[i] = mono[left]! * (1 - fraction) + mono[right]! * fraction
    }
  }
  return out
}

function writeAscii(view: DataView, offset: number, text: string): void {
  for (let i = 0; i < text.length; i++) view.setUint8(offset + i, text.charCodeAt(i))
}

/**
 * One mono channel as a complete WAV file: the canonical 44-byte RIFF header for 16-bit PCM, then
 * the samples, little-endian. Samples are clamped to [-1, 1]; negative ones are scaled by 32768,
 * the others by 32767, and the fraction is dropped.
 */
export function encodeWav(
  samples: Float32Array,
  sampleRate: number = WAV_SAMPLE_RATE,
): ArrayBuffer {
  const dataBytes = samples.length * BYTES_PER_SAMPLE
  const buffer = new ArrayBuffer(WAV_HEADER_BYTES + dataBytes)
  const view = new DataView(buffer)

  writeAscii(view, 0, 'RIFF')
  view.setUint32(4, 36 + dataBytes, true)
  writeAscii(view, 8, 'WAVE')
  writeAscii(view, 12, 'fmt ')
  view.setUint32(16, 16, true) // format block length
  view.setUint16(20, 1, true) // PCM
  view.setUint16(22, 1, true) // channels
  view.setUint32(24, sampleRate, true)
  view.setUint32(28, sampleRate * BYTES_PER_SAMPLE, true) // bytes per second
  view.setUint16(32, BYTES_PER_SAMPLE, true) // bytes per frame
  view.setUint16(34, 16, true) // bits per sample
  writeAscii(view, 36, 'data')
  view.setUint32(40, dataBytes, true)

  for (let i = 0; i < samples.length; i++) {
    const sample = Math.max(-1, Math.min(1, samples[i]!))
    view.setInt16(
      WAV_HEADER_BYTES + i * BYTES_PER_SAMPLE,
      Math.trunc(sample < 0 ? sample * 32768 : sample * 32767),
      true,
    )
  }
  return buffer
}

/** Decoded audio of any rate and channel count as a 16 kHz mono 16-bit WAV file. */
export function toWav(channels: readonly Float32Array[], sampleRate: number): ArrayBuffer {
  return encodeWav(resampleToMono(channels, sampleRate, WAV_SAMPLE_RATE), WAV_SAMPLE_RATE)
}

/**
 * A recording (as the browser's media recorder made it) as a WAV blob of type `audio/wav`.
 * Rejects when the browser cannot decode it, which includes an empty recording.
 */
export async function recordingToWav(recording: Blob): Promise<Blob> {
  const context = new AudioContext()
  try {
    const decoded = await context.decodeAudioData(await recording.arrayBuffer())
    const channels = Array.from({ length: decoded.numberOfChannels }, (_, i) =>
      decoded.getChannelData(i),
    )
    return new Blob([toWav(channels, decoded.sampleRate)], { type: 'audio/wav' })
  } finally {
    void context.close().catch(() => undefined)
  }
}
