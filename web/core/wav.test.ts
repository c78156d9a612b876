import { describe, expect, it } from 'vitest'
import { encodeWav, resampleToMono, toWav, WAV_HEADER_BYTES } from './wav'

const ascii = (view: DataView, offset: number) =>
  String.fromCharCode(...Array.from({ length: 4 }, (_, i) => view.getUint8(offset + i)))

describe('encodeWav', () => {
  it('writes the canonical 44-byte PCM header, little-endian', () => {
    const buffer = encodeWav(new Float32Array(80_000))
    const view = new DataView(buffer)
    expect(buffer.byteLength).toBe(44 + 160_000)
    expect({
      riff: ascii(view, 0),
      riffSize: view.getUint32(4, true),
      wave: ascii(view, 8),
      fmt: ascii(view, 12),
      fmtSize: view.getUint32(16, true),
      format: view.getUint16(20, true),
      channels: view.getUint16(22, true),
      rate: view.getUint32(24, true),
      byteRate: view.getUint32(28, true),
      blockAlign: view.getUint16(32, true),
      bits: view.getUint16(34, true),
      data: ascii(view, 36),
      dataSize: view.getUint32(40, true),
    }).toEqual({
      riff: 'RIFF',
      riffSize: 36 + 160_000,
      wave: 'WAVE',
      fmt: 'fmt ',
      fmtSize: 16,
      format: 1,
      channels: 1,
      rate: 16_000,
      byteRate: 32_000,
      blockAlign: 2,
      bits: 16,
      data: 'data',
      dataSize: 160_000,
    })
    // Byte order spelled out once: 16000 = 0x3E80.
    expect([...new Uint8Array(buffer, 24, 4)]).toEqual([0x80, 0x3e, 0, 0])
  })

  it('is a bare header for no samples', () => {
    const view = new DataView(encodeWav(new Float32Array(0)))
    expect(view.byteLength).toBe(WAV_HEADER_BYTES)
    expect([view.getUint32(4, true), view.getUint32(40, true)]).toEqual([36, 0])
  })

  it.each([
    [0, 0],
    [1, 32767],
    [-1, -32768],
    [0.5, 16383], // 16383.5, fraction dropped
    [-0.5, -16384],
    [0.00002, 0],
    [-0.00002, 0], // -0.65536 truncates towards zero
    [1.7, 32767],
    [-3, -32768],
    [Infinity, 32767],
    [-Infinity, -32768],
  ])('stores %f as %i', (sample, stored) => {
    const view = new DataView(encodeWav(Float32Array.of(sample)))
    expect(view.getInt16(44, true)).toBe(stored)
  })
})

describe('resampleToMono', () => {
  it.each([
    [48_000, 48_000, 16_000],
    [44_100, 44_100, 16_000],
    [44_100, 1_000, 362], // ⌊1000 × 16000 ÷ 44100⌋
    [16_000, 1_234, 1_234],
    [8_000, 4_000, 8_000],
    [22_050, 7, 5],
    [48_000, 2, 0],
  ])('%i Hz, %i frames → %i samples', (rate, frames, expected) => {
    expect(resampleToMono([new Float32Array(frames)], rate)).toHaveLength(expected)
  })

  it('averages the channels', () => {
    const left = Float32Array.of(1, 0.5, -1)
    const right = Float32Array.of(-1, 0.5, 0)
    expect([...resampleToMono([left, right], 16_000)]).toEqual([0, 0.5, -0.5])
  })

  it('keeps a constant level when changing the rate', () => {
    for (const rate of [8_000, 44_100, 48_000]) {
      const out = resampleToMono([new Float32Array(rate).fill(0.25)], rate)
      expect(out.every((sample) => Math.abs(sample - 0.25) < 1e-6)).toBe(true)
    }
  })

  it('follows a slow ramp when down-sampling', () => {
    const ramp = Float32Array.from({ length: 48 }, (_, i) => i / 48)
    const out = resampleToMono([ramp], 48_000)
    expect(out).toHaveLength(16)
    // Each output sample is the mean of three inputs, centred one input later.
    out.forEach((sample, i) => expect(sample).toBeCloseTo((3 * i + 1) / 48, 6))
  })

  it('gives nothing for no channels or no rate', () => {
    expect(resampleToMono([], 48_000)).toHaveLength(0)
    expect(resampleToMono([new Float32Array(10)], 0)).toHaveLength(0)
  })
})

describe('toWav', () => {
  it('turns 5 s of loud 48 kHz stereo into 80,000 clamped 16 kHz samples', () => {
    const loud = new Float32Array(240_000).fill(2)
    const buffer = toWav([loud, loud], 48_000)
    expect(buffer.byteLength).toBe(44 + 160_000)
    const samples = new Int16Array(buffer.slice(44))
    expect(samples.every((sample) => sample === 32767)).toBe(true)
  })
})
