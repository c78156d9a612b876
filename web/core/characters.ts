/**
 * The first `count` characters of `text`, counted as the reader sees them (code points), so that
 * an emoji or a rare Chinese character is never cut in half.
 */
export function firstChars(text: string, count: number): string {
  return Array.from(text).slice(0, count).join('')
}
