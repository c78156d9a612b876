/// <reference types="vite/client" />

interface ImportMetaEnv {
  /** Backend address built into the program; see core/config.ts. */
  readonly VITE_DEFAULT_API_BASE?: string
  /** Address of the operator's public website; see core/config.ts. */
  readonly VITE_OPERATOR_SITE?: string
}

interface ImportMeta {
  readonly env: ImportMetaEnv
}

/** The desktop program's page bridge, defined before any page script runs. */
interface ShellBridge {
  invoke(command: string, args: Record<string, unknown>, options?: unknown): Promise<unknown>
}

interface Window {
  __SHELL_BRIDGE__?: ShellBridge
}
