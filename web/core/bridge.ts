/**
 * The desktop program's commands. Loaded only in desktop mode, so a browser never touches the
 * bridge.
 */
export function invoke<T = unknown>(
  command: string,
  args: Record<string, unknown> = {},
  options?: unknown,
): Promise<T> {
  const bridge = window.__SHELL_BRIDGE__
  if (!bridge) return Promise.reject(new Error('the desktop bridge is not present'))
  return bridge.invoke(command, args, options) as Promise<T>
}
