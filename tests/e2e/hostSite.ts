import { createServer } from 'node:http'
import type { AddressInfo } from 'node:net'

// A stand-in for a customer's web site: pages put in by the test, served on loopback but named
// `localhost`, so that they are another site than the chat server at 127.0.0.1, as a customer's are.
export interface HostSite {
  origin: string
  /** Serves `html` at `path` from now on and returns the page's address. */
  put: (path: string, html: string) => string
  close: () => Promise<void>
}

export async function startHostSite(): Promise<HostSite> {
  const pages = new Map<string, string>()
  const server = createServer((request, response) => {
    const html = pages.get(new URL(request.url ?? '/', 'http://host').pathname)
    if (html === undefined) {
      response.writeHead(404).end()
      return
    }
    response
      .writeHead(200, { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store' })
      .end(html)
  })
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve))
  const origin = `http://localhost:${(server.address() as AddressInfo).port}`
  return {
    origin,
    put: (path, html) => {
      pages.set(path, html)
      return origin + path
    },
    close: () =>
      new Promise((resolve) => {
        server.closeAllConnections()
        server.close(() => resolve())
      }),
  }
}
