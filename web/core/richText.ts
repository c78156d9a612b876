/**
 * Message text as HTML: every character that HTML treats specially is escaped, then each address
 * that starts with "http://" or "https://" becomes a link that opens in a new window. The result is
 * safe to give to `v-html`.
 *
 * This is the one place where text from outside becomes HTML. The web interface sets HTML from
 * data nowhere else (no other `v-html`, no `innerHTML`); these are the places, each safe because it
 * gets only the output of `renderRichText`:
 * - pages/workbench/MessageRow.vue: the text of a message in the agent's conversation;
 * - pages/chat/MessageItem.vue: the text of a message on the visitor's chat page.
 * Every other text (names, file names, link titles, ticket fields, notes) goes through Vue's text
 * interpolation or attribute binding, which never parses it as HTML. The pages' security policy
 * (no inline script) is the second line behind this.
 */

const ESCAPES: Record<string, string> = {
  '&': '&amp;',
  '<': '&lt;',
  '>': '&gt;',
  '"': '&quot;',
  "'": '&#39;',
}

/** Escapes the ampersand, less-than, greater-than, double and single quote. */
export function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (char) => ESCAPES[char] ?? char)
}

/** A web address runs from its scheme up to the next blank or "<". */
const ADDRESS = /https?:\/\/[^\s<]+/g

/**
 * The HTML of one message text. Line breaks stay as they are (the bubble keeps them with
 * `white-space: pre-wrap`). Only http and https addresses become links, so no other scheme
 * (`javascript:`, `data:` ...) can ever end up in an `href`.
 */
export function renderRichText(text: string): string {
  let html = ''
  let last = 0
  for (const match of text.matchAll(ADDRESS)) {
    const address = match[0]
    html += escapeHtml(text.slice(last, match.index))
    const escaped = escapeHtml(address)
    html += `<a href="${escaped}" target="_blank" rel="noopener noreferrer" class="link-inline">${escaped}</a>`
    last = match.index + address.length
  }
  return html + escapeHtml(text.slice(last))
}

/**
 * An address that may go into `href` or `src`: an http or https address, or a path, which is
 * taken as one on the backend (`backend`, empty for the page's own origin). Anything else
 * (`javascript:`, `data:`, ...) gives null.
 */
export function safeUrl(address: string, backend = ''): string | null {
  const trimmed = address.trim()
  if (!trimmed) return null
  const full = backend && /^\/(?!\/)/.test(trimmed) ? `${backend}${trimmed}` : trimmed
  let parsed: URL
  try {
    parsed = new URL(full, 'https://page.invalid/')
  } catch {
    return null
  }
  return parsed.protocol === 'http:' || parsed.protocol === 'https:' ? full : null
}
