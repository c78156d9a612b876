/** The WebSocket as the live channels see it: what they use of it, its address, letting one go. */

/** The part of a WebSocket the live channels use. */
export interface ChannelSocket {
  readonly readyState: number
  onopen: ((event: unknown) => void) | null
  onmessage: ((event: { data: unknown }) => void) | null
  onclose: ((event: { code: number }) => void) | null
  onerror: ((event: unknown) => void) | null
  send(data: string): void
  close(code?: number, reason?: string): void
}

export type SocketConstructor = new (url: string) => ChannelSocket

/** Closes a replaced socket with its handlers detached, so that none of its late events is acted on. */
export function discardSocket(socket: ChannelSocket | null): void {
  if (!socket) return
  socket.onopen = socket.onmessage = socket.onclose = socket.onerror = null
  try {
    socket.close()
  } catch {
    // Already closed.
  }
}

/** Where the page runs, as far as the address of a live channel depends on it. */
export interface SocketPlace {
  /** The page runs in the desktop program. */
  desktop: boolean
  /** The desktop program's backend address (scheme, host, optional port and path). */
  apiBase: string
  /** The page's own location. */
  location: { protocol: string; host: string }
}

/**
 * The address of the live channel at `path` (with its query). In a browser the backend is the
 * page's own origin: `wss` for a page loaded over https, else `ws`. In the desktop program the
 * page's origin is the program's own, so the channel goes to the configured backend (`wss` for
 * https), below the same path as its HTTP calls; an address that does not parse falls back to the
 * page's origin.
 */
export function socketUrl(path: string, place: SocketPlace): string {
  if (place.desktop) {
    let backend: URL | null = null
    try {
      backend = new URL(place.apiBase)
    } catch {
      backend = null
    }
    if (backend && backend.host) {
      const scheme = backend.protocol === 'https:' ? 'wss' : 'ws'
      const prefix = backend.pathname.replace(/\/+$/, '')
      return `${scheme}://${backend.host}${prefix}${path}`
    }
  }
  const scheme = place.location.protocol === 'https:' ? 'wss' : 'ws'
  return `${scheme}://${place.location.host}${path}`
}
