import { spawn } from 'node:child_process'
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import path from 'node:path'

export interface RunningServer {
  baseUrl: string
  dataDir: string
  /** Stops the server and removes its data directory. */
  stop: () => Promise<void>
  /** Kills the server at once (SIGKILL), keeping the data directory for a restart. */
  crash: () => Promise<void>
}

export interface ServerOptions {
  /** Reuse a data directory (a restart); otherwise a fresh one is made and removed on stop. */
  dataDir?: string
  listen?: string
  /** Further environment of the server, such as the platform model's key. */
  env?: Record<string, string>
}

// Accounts created by --demo share this password in the suites.
export const demoPassword = 'demo-e2e-password'

const buildDir =
  process.env.CORVANA_BUILD_DIR ?? path.resolve(import.meta.dirname, '../../build/release')
export const serverBinary =
  process.env.CORVANA_SERVER ?? path.join(buildDir, 'server/corvana-server')

// Starts corvana-server on an ephemeral loopback port and resolves once it says where it listens.
export function startServer(
  extraArgs: string[] = [],
  options: ServerOptions = {},
): Promise<RunningServer> {
  const dataDir = options.dataDir ?? mkdtempSync(path.join(tmpdir(), 'corvana-e2e-'))
  const child = spawn(
    serverBinary,
    ['--listen', options.listen ?? '127.0.0.1:0', '--data-dir', dataDir, ...extraArgs],
    {
      stdio: ['ignore', 'pipe', 'inherit'],
      env: { ...process.env, CORVANA_DEMO_PASSWORD: demoPassword, ...options.env },
    },
  )
  const exited = new Promise<void>((resolve) => child.once('exit', () => resolve()))
  const end = async (signal: NodeJS.Signals) => {
    if (child.exitCode === null && child.signalCode === null) {
      child.kill(signal)
      await exited
    }
  }
  const stop = async () => {
    await end('SIGTERM')
    rmSync(dataDir, { recursive: true, force: true })
  }
  const crash = () => end('SIGKILL')

  return new Promise((resolve, reject) => {
    let output = ''
    const timer = setTimeout(() => {
      void stop()
      reject(new Error(`corvana-server did not start within 10 s:\n${output}`))
    }, 10_000)
    child.once('error', (error) => {
      clearTimeout(timer)
      reject(error)
    })
    child.stdout.setEncoding('utf8')
    child.stdout.on('data', (chunk: string) => {
      output += chunk
      const match = /listening on (http:\/\/\S+)/.exec(output)
      if (match) {
        clearTimeout(timer)
        child.stdout.removeAllListeners('data')
        child.stdout.resume()
        resolve({ baseUrl: match[1] ?? '', dataDir, stop, crash })
      }
    })
  })
}
