// A corvana-server of the benchmark's own: a fresh data directory, a free loopback port, and
// optionally a seed file written by `writeSeed(file)`, further arguments and environment variables.
// `stop()` ends it and removes the directory.
import { spawn } from 'node:child_process'
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'

import { within } from './timing.mjs'

// Seeding hashes every account's password (Argon2id), so hundreds of accounts take minutes on a
// busy machine before the server listens.
const startTimeoutMs = 10 * 60_000

export async function startServer(binary, { writeSeed, args = [], env = {} } = {}) {
  const dataDir = mkdtempSync(join(tmpdir(), 'corvana-bench-'))
  const seedArgs = []
  if (writeSeed) {
    const seedFile = join(dataDir, 'seed.json')
    writeSeed(seedFile)
    seedArgs.push('--seed', seedFile)
  }
  const child = spawn(
    binary,
    ['--listen', '127.0.0.1:0', '--data-dir', join(dataDir, 'data'), ...seedArgs, ...args],
    { stdio: ['ignore', 'pipe', 'inherit'], env: { ...process.env, ...env } },
  )
  const exited = new Promise((resolve) => child.once('exit', resolve))
  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) {
      child.kill('SIGTERM')
      await exited
    }
    rmSync(dataDir, { recursive: true, force: true })
  }

  let output = ''
  const listening = new Promise((resolve, reject) => {
    child.once('error', reject)
    void exited.then(() => reject(new Error(`corvana-server ended before listening:\n${output}`)))
    child.stdout.setEncoding('utf8')
    child.stdout.on('data', (chunk) => {
      output += chunk
      const match = /listening on (http:\/\/\S+)/.exec(output)
      if (!match) return
      child.stdout.removeAllListeners('data')
      child.stdout.resume()
      resolve(match[1])
    })
  })
  try {
    const base = await within(startTimeoutMs, listening, 'corvana-server to listen')
    return { base, pid: child.pid, stop }
  } catch (error) {
    await stop()
    throw error
  }
}
