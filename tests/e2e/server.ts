import { spawn } from 'node:child_process'
import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import path from 'node:path'

export interface RunningServer {
  baseUrl: string
  dataDir: string
  stop: () => Promise<void>
}

const buildDir =
  process.env.CORVANA_BUILD_DIR ?? path.resolve(import.meta.dirname, '../../build/release')
export const serverBinary =
  process.env.CORVANA_SERVER ?? path.join(buildDir, 'server/corvana-server')

// Starts corvana-server on an ephemeral loopback port and resolves once it says where it listens.
export function startServer(extraArgs: string[] = []): Promise<RunningServer> {
  const dataDir = mkdtempSync(path.join(tmpdir(), 'corvana-e2e-'))
  const child = spawn(
    serverBinary,
    ['--listen', '127.0.0.1:0', '--data-dir', dataDir, ...extraArgs],
    {
      stdio: ['ignore', 'pipe', 'inherit'],
    },
  )
  const exited = new Promise<void>((resolve) => child.once('exit', () => resolve()))
  const stop = async () => {
    if (child.exitCode === null) {
      child.kill('SIGTERM')
      await exited
    }
    rmSync(dataDir, { recursive: true, force: true })
  }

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
        resolve({ baseUrl: match[1] ?? '', dataDir, stop })
      }
    })
  })
}
