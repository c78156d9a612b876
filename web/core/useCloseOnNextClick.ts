import { onBeforeUnmount, onMounted } from 'vue'

/**
 * Closes a popup on the next click anywhere in the document. The click that opened it is still on
 * its way up to the document when the popup opens: hand it to `openedBy` so that it does not count.
 */
export function useCloseOnNextClick(isOpen: () => boolean, close: () => void) {
  let opener: Event | null = null

  function onDocumentClick(event: Event): void {
    if (isOpen() && event !== opener) close()
  }

  onMounted(() => document.addEventListener('click', onDocumentClick))
  onBeforeUnmount(() => document.removeEventListener('click', onDocumentClick))

  return {
    openedBy(event: Event): void {
      opener = event
    },
  }
}
