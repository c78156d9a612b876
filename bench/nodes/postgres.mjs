// A throw-away PostgreSQL cluster (scripts/postgres) in a fresh directory. `stop()` ends it and
// removes the directory.
import { execFile } from 'node:child_process'
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { promisify } from 'node:util'

const script = fileURLToPath(new URL('../../scripts/postgres', import.meta.url))
const run = promisify(execFile)

export async function startCluster() {
  // Straight under the temporary directory: as root the cluster runs as the postgres user, who
  // must be able to reach it.
  const dir = mkdtempSync(join(tmpdir(), 'corvana-bench-pg-'))
  const stop = async () => {
    await run(script, ['stop', dir])
    rmSync(dir, { recursive: true, force: true })
  }
  try {
    const { stdout } = await run(script, ['start', dir])
    return { url: stdout.trim(), stop }
  } catch (error) {
    await stop()
    throw error
  }
}
