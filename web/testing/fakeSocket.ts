/** A WebSocket stand-in for the tests of the live channels and the pages that open them. */
import type { ChannelSocket } from '@/core/socket'

type Handler<E> = ((event: E) => void) | null

/**
 * A socket the test opens, feeds and closes by hand. Like a browser that already queued an event,
 * it keeps calling the handlers the page first gave it even after the page cleared them, so only
 * the page's own bookkeeping can make a replaced socket harmless.
 */
export class FakeSocket implements ChannelSocket {
  static all: FakeSocket[] = []

  static reset(): void {
    FakeSocket.all = []
  }

  static last(): FakeSocket {
    const socket = FakeSocket.all.at(-1)
    if (!socket) throw new Error('no socket was opened')
    return socket
  }

  readonly url: string
  readyState = 0
  /** Frames the page sent, parsed. */
  readonly sent: Array<Record<string, unknown>> = []
  /** The page called close(). */
  closedByPage = false

  private handlers: {
    open?: (event: unknown) => void
    message?: (event: { data: unknown }) => void
    close?: (event: { code: number }) => void
  } = {}

  constructor(url: string) {
    this.url = url
    FakeSocket.all.push(this)
  }

  get onopen(): Handler<unknown> {
    return this.handlers.open ?? null
  }
  set onopen(handler: Handler<unknown>) {
    if (handler) this.handlers.open ??= handler
  }
  get onmessage(): Handler<{ data: unknown }> {
    return this.handlers.message ?? null
  }
  set onmessage(handler: Handler<{ data: unknown }>) {
    if (handler) this.handlers.message ??= handler
  }
  get onclose(): Handler<{ code: number }> {
    return this.handlers.close ?? null
  }
  set onclose(handler: Handler<{ code: number }>) {
    if (handler) this.handlers.close ??= handler
  }
  onerror: Handler<unknown> = null

  send(data: string): void {
    if (this.readyState !== 1) throw new Error('socket is not open')
    this.sent.push(JSON.parse(data) as Record<string, unknown>)
  }

  close(): void {
    this.closedByPage = true
    this.readyState = 3
  }

  // ---- What the network does ----

  open(): void {
    this.readyState = 1
    this.handlers.open?.({})
  }

  receive(frame: object | string): void {
    this.handlers.message?.({ data: typeof frame === 'string' ? frame : JSON.stringify(frame) })
  }

  /** The connection ends with `code` (1006: dropped without a closing handshake). */
  drop(code = 1006): void {
    this.readyState = 3
    this.handlers.close?.({ code })
  }

  /** Sent frames of one type. */
  sentOf(type: string): Array<Record<string, unknown>> {
    return this.sent.filter((frame) => frame.type === type)
  }
}
