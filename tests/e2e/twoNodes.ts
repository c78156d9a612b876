import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import path from 'node:path'

import { startFailoverProxy } from './failoverProxy'
import { startPostgres } from './postgres'
import { startServer, type RunningServer } from './server'

export interface TwoNodes {
  a: RunningServer
  b: RunningServer
  /** One address in front of both: node A while it takes connections, node B otherwise. */
  proxyUrl: string
  /** Stops everything that was started, also what a failure left behind. */
  stop: () => Promise<void>
}

/**
 * Two corvana-server nodes over one throw-away PostgreSQL database, each with a data directory of
 * its own and both with one upload directory, behind a proxy that fails over from A to B. A is up
 * before B starts, so that the schema is made by one node and B starts on a ready database.
 */
export async function startTwoNodes(extraArgs: string[]): Promise<TwoNodes> {
  const stops: (() => Promise<void>)[] = []
  const stop = async () => {
    const failures: unknown[] = []
    for (const step of stops.reverse()) await step().catch((error: unknown) => failures.push(error))
    stops.length = 0
    if (failures.length > 0) throw new AggregateError(failures, 'two-node teardown failed')
  }
  try {
    const database = await startPostgres()
    stops.push(database.stop)
    const uploads = mkdtempSync(path.join(tmpdir(), 'corvana-e2e-uploads-'))
    stops.push(async () => rmSync(uploads, { recursive: true, force: true }))
    const args = ['--database', database.url, '--upload-dir', uploads, ...extraArgs]
    const a = await startServer(args)
    stops.push(a.stop)
    const b = await startServer(args)
    stops.push(b.stop)
    const proxy = await startFailoverProxy(a.baseUrl, b.baseUrl)
    stops.push(proxy.close)
    return { a, b, proxyUrl: proxy.url, stop }
  } catch (error) {
    await stop().catch(() => undefined)
    throw error
  }
}
