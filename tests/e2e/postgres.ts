import { execFile } from 'node:child_process'
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import path from 'node:path'
import { promisify } from 'node:util'

const run = promisify(execFile)
const script = path.resolve(import.meta.dirname, '../../scripts/postgres')

export interface PostgresCluster {
  url: string
  /** Stops the cluster and removes its directory. */
  stop: () => Promise<void>
}

/** A throw-away PostgreSQL cluster in a temporary directory (scripts/postgres). */
export async function startPostgres(): Promise<PostgresCluster> {
  const dir = mkdtempSync(path.join(tmpdir(), 'corvana-e2e-pg-'))
  const stop = async () => {
    try {
      await run(script, ['stop', dir])
    } finally {
      rmSync(dir, { recursive: true, force: true })
    }
  }
  try {
    const { stdout } = await run(script, ['start', dir])
    return { url: stdout.trim().split('\n').at(-1) ?? '', stop }
  } catch (error) {
    await stop()
    throw error
  }
}
