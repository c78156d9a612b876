// @vitest-environment node
// The writer's module also holds the browser-side decoding step, so its types need the DOM.
/// <reference lib="dom" />
/**
 * The WAV writer checked by an independent reader: sox (the Debian package that scripts/setup
 * installs) must see the header we mean and decode the tone we wrote.
 */
import { execFileSync, spawnSync } from 'node:child_process'
import { mkdtempSync, rmSync, statSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { afterAll, describe, expect, it } from 'vitest'
import { toWav } from '../core/wav'

const haveSox = spawnSync('sox', ['--version']).status === 0
const title = 'a recording converted to WAV, read by sox'
if (!haveSox) console.warn(`skipped "${title}": sox is not installed (scripts/setup installs it)`)

/** `seconds` of a sine at `hz`, as a stereo recording at `rate` would decode. */
function tone(seconds: number, hz: number, amplitude: number, rate: number): Float32Array[] {
  const samples = Float32Array.from(
    { length: seconds * rate },
    (_, i) => amplitude * Math.sin((2 * Math.PI * hz * i) / rate),
  )
  return [samples, samples]
}

describe.skipIf(!haveSox)(title, () => {
  const dir = mkdtempSync(join(tmpdir(), 'wav-sox-'))
  const path = join(dir, 'tone.wav')
  const wav = toWav(tone(5, 440, 0.5, 48_000), 48_000)
  writeFileSync(path, new Uint8Array(wav))
  afterAll(() => rmSync(dir, { recursive: true, force: true }))

  const sox = (...args: string[]) => execFileSync('sox', args, { encoding: 'utf8' })
  /** sox prints its statistics on standard error. */
  const stat = () => spawnSync('sox', [path, '-n', 'stat'], { encoding: 'utf8' }).stderr

  it('holds 80,000 samples of 16 kHz mono 16-bit signed PCM in 160,044 bytes', () => {
    const info = Object.fromEntries(
      ['-t', '-r', '-c', '-b', '-e', '-s'].map((flag) => [flag, sox('--i', flag, path).trim()]),
    )
    expect(info).toEqual({
      '-t': 'wav',
      '-r': '16000',
      '-c': '1',
      '-b': '16',
      '-e': 'Signed Integer PCM',
      '-s': '80000',
    })
    expect(statSync(path).size).toBe(160_044)
  })

  it('decodes to the samples written, in the same order', () => {
    const raw = execFileSync('sox', [path, '-t', 's16', '-e', 'signed', '-L', '-'])
    expect(raw.length).toBe(160_000)
    expect(Buffer.compare(raw, Buffer.from(wav, 44))).toBe(0)
  })

  it('carries the tone: 440 Hz at the amplitude it was recorded with', () => {
    const figures = Object.fromEntries(
      stat()
        .split('\n')
        .map((line) => line.split(':').map((part) => part.trim()))
        .filter((parts) => parts.length === 2)
        .map(([name, value]) => [name, Number(value)]),
    )
    expect(figures['Samples read']).toBe(80_000)
    expect(figures['Length (seconds)']).toBe(5)
    expect(figures['Maximum amplitude']).toBeCloseTo(0.5, 2)
    expect(figures['Minimum amplitude']).toBeCloseTo(-0.5, 2)
    expect(figures['RMS     amplitude']).toBeCloseTo(0.5 / Math.SQRT2, 2)
    expect(Math.abs(figures['Rough   frequency']! - 440)).toBeLessThan(5)
  })
})
