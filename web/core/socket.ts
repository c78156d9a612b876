/** The handlers and close of a WebSocket, as the live channels use them. */
export interface ClosableSocket {
  onopen: ((event: unknown) => void) | null
  onmessage: ((event: { data: unknown }) => void) | null
  onclose: ((event: { code: number }) => void) | null
  onerror: ((event: unknown) => void) | null
  close(code?: number, reason?: string): void
}

/** Closes a replaced socket with its handlers detached, so that none of its late events is acted on. */
export function discardSocket(socket: ClosableSocket | null): void {
  if (!socket) return
  socket.onopen = socket.onmessage = socket.onclose = socket.onerror = null
  try {
    socket.close()
  } catch {
    // Already closed.
  }
}
