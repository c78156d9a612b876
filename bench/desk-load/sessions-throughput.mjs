// GET /api/agent/sessions under wrk, as one signed-in agent whose list holds the tenant's queue.
import { execFile } from 'node:child_process'
import { promisify } from 'node:util'

const run = promisify(execFile)

export const wrkSettings = { threads: 2, connections: 8, seconds: 10 }

/** Resolves with wrk's requests per second, p99 latency and error lines, as wrk prints them. */
export async function measureSessionsThroughput(base, agent) {
  const { threads, connections, seconds } = wrkSettings
  const { stdout } = await run(
    'wrk',
    [
      `-t${threads}`,
      `-c${connections}`,
      `-d${seconds}s`,
      '--timeout',
      '10s',
      '--latency',
      '-H',
      `Authorization: Bearer ${agent.token}`,
      `${base}/api/agent/sessions`,
    ],
    { timeout: (seconds + 30) * 1000 },
  )
  const line = (pattern) =>
    stdout
      .split('\n')
      .map((text) => text.trim())
      .find((text) => pattern.test(text))
  return {
    requestsPerSecond: line(/^Requests\/sec/)?.split(/\s+/)[1],
    p99: line(/^99%/)?.split(/\s+/)[1],
    failures: [line(/Non-2xx/), line(/Socket errors/)].filter(Boolean),
  }
}
