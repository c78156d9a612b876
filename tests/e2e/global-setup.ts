import path from 'node:path'

import { startServer } from './server'

// One corvana-server for the run, on a free port with a fresh data directory and the accounts of
// seed.json plus the demo tenant. Tests reach it through CORVANA_BASE_URL, which the workers inherit.
export default async function globalSetup() {
  const server = await startServer([
    '--seed',
    path.join(import.meta.dirname, 'seed.json'),
    '--demo',
  ])
  process.env.CORVANA_BASE_URL = server.baseUrl
  return server.stop
}
