import net from 'node:net'

export interface FailoverProxy {
  /** The one address in front of both servers. */
  url: string
  close: () => Promise<void>
}

function hostAndPort(baseUrl: string) {
  const url = new URL(baseUrl)
  return { host: url.hostname, port: Number(url.port) }
}

/**
 * A TCP proxy on loopback in front of two servers, as a reverse proxy with a backup upstream: each
 * new connection goes to `primary` while it accepts connections and to `backup` otherwise. When
 * either end of a proxied connection goes away the other is closed too, so that a client whose
 * server died sees its connection drop and, reconnecting, lands on the backup.
 */
export function startFailoverProxy(primary: string, backup: string): Promise<FailoverProxy> {
  const upstreams = [hostAndPort(primary), hostAndPort(backup)]
  const sockets = new Set<net.Socket>()
  const track = (socket: net.Socket) => {
    sockets.add(socket)
    socket.once('close', () => sockets.delete(socket))
    // Resets are expected (a killed server); the close that follows does the work.
    socket.on('error', () => socket.destroy())
  }

  const server = net.createServer((client) => {
    track(client)
    const connect = (index: number) => {
      const upstream = net.connect(upstreams[index]!)
      track(upstream)
      let connected = false
      upstream.once('error', () => {
        if (connected) return
        if (index + 1 < upstreams.length && !client.destroyed) connect(index + 1)
        else client.destroy()
      })
      upstream.once('connect', () => {
        connected = true
        upstream.once('close', () => client.destroy())
        client.once('close', () => upstream.destroy())
        if (client.destroyed) upstream.destroy()
        client.pipe(upstream)
        upstream.pipe(client)
      })
    }
    connect(0)
  })

  return new Promise((resolve, reject) => {
    server.once('error', reject)
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address() as net.AddressInfo
      resolve({
        url: `http://127.0.0.1:${port}`,
        close: () =>
          new Promise<void>((closed) => {
            server.close(() => closed())
            for (const socket of sockets) socket.destroy()
          }),
      })
    })
  })
}
