/**
 * The text of a failure, kept apart from the HTTP client so that a page can show errors without
 * loading the client before it needs it.
 */

/** Shown when a failure carries no usable text of its own. */
export const FALLBACK_MESSAGE = '请求失败'

/** The message of anything a page caught, for its error line or toast; `fallback` when it has none. */
export function errorText(error: unknown, fallback = FALLBACK_MESSAGE): string {
  return error instanceof Error && error.message ? error.message : fallback
}
