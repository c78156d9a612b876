/**
 * Puts `text` on the clipboard. Where the Clipboard API is missing (a page served over plain http)
 * or refused, the text goes through a selected, invisible text area and the browser's copy command;
 * that route's own failure is ignored.
 */
export async function copyText(text: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(text)
  } catch {
    copyThroughTextArea(text)
  }
}

function copyThroughTextArea(text: string): void {
  const focused = document.activeElement instanceof HTMLElement ? document.activeElement : null
  const area = document.createElement('textarea')
  area.value = text
  area.setAttribute('readonly', '')
  area.setAttribute('aria-hidden', 'true')
  area.style.cssText = 'position:fixed;top:0;left:0;opacity:0;pointer-events:none'
  document.body.append(area)
  area.focus()
  area.select()
  try {
    document.execCommand('copy')
  } catch {
    // Nothing else is left to try.
  } finally {
    area.remove()
    focused?.focus()
  }
}
