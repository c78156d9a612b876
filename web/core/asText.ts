/**
 * A value from a backend answer or frame as text: a string as it is, nothing (null, undefined) as
 * the empty text, anything else as `String` writes it.
 */
export function asText(value: unknown): string {
  return typeof value === 'string' ? value : value == null ? '' : String(value)
}
