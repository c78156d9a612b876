// GET /api/agent/sessions under wrk, as one signed-in agent whose list holds the tenant's queue:
// the full list on every request, and the workbench's refresh as the browser makes it, asking with
// the tag of the last answer it got (If-None-Match) and keeping the new tag of each full answer.
import { execFile } from 'node:child_process'
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { promisify } from 'node:util'

const run = promisify(execFile)

export const wrkSettings = { threads: 2, connections: 8, seconds: 10 }

// Each wrk thread keeps the tag of its last full answer and counts the two kinds of answers.
const conditionalScript = (token) => `
local threads = {}
function setup(thread) table.insert(threads, thread) end
tag = nil
full = 0
confirmed = 0
function request()
  local headers = { ["Authorization"] = "Bearer ${token}" }
  if tag then headers["If-None-Match"] = tag end
  return wrk.format("GET", "/api/agent/sessions", headers)
end
function response(status, headers, body)
  if status == 304 then confirmed = confirmed + 1 elseif status == 200 then full = full + 1 end
  tag = headers["ETag"] or headers["etag"] or tag
end
function done(summary, latency, requests)
  local f, c = 0, 0
  for _, thread in ipairs(threads) do f = f + thread:get("full"); c = c + thread:get("confirmed") end
  io.write(string.format("answers: %d full, %d not modified\\n", f, c))
end
`

/**
 * Resolves with wrk's requests per second, p99 latency and error lines, as wrk prints them; with
 * `conditional`, also how many answers were full lists and how many 304 Not Modified.
 */
export async function measureSessionsThroughput(base, agent, { conditional = false } = {}) {
  const { threads, connections, seconds } = wrkSettings
  const dir = mkdtempSync(join(tmpdir(), 'corvana-wrk-'))
  try {
    const request = ['-H', `Authorization: Bearer ${agent.token}`]
    if (conditional) {
      const script = join(dir, 'conditional.lua')
      writeFileSync(script, conditionalScript(agent.token))
      request.splice(0, 2, '-s', script)
    }
    const { stdout } = await run(
      'wrk',
      [
        `-t${threads}`,
        `-c${connections}`,
        `-d${seconds}s`,
        '--timeout',
        '10s',
        '--latency',
        ...request,
        `${base}/api/agent/sessions`,
      ],
      { timeout: (seconds + 30) * 1000 },
    )
    const line = (pattern) =>
      stdout
        .split('\n')
        .map((text) => text.trim())
        .find((text) => pattern.test(text))
    const answers = /answers: (\d+) full, (\d+) not modified/.exec(stdout)
    return {
      requestsPerSecond: line(/^Requests\/sec/)?.split(/\s+/)[1],
      p99: line(/^99%/)?.split(/\s+/)[1],
      failures: [line(/Non-2xx/), line(/Socket errors/)].filter(Boolean),
      answers: answers ? { full: Number(answers[1]), notModified: Number(answers[2]) } : null,
    }
  } finally {
    rmSync(dir, { recursive: true, force: true })
  }
}
