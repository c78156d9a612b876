/**
 * Chooses `file` in a file input as a browser would: `files` holds it and `value` reads as the
 * picked path until the page clears it. jsdom keeps a file input's value empty whatever is set,
 * so without this a test could not tell whether the page cleared its picker.
 */
export function chooseFile(input: HTMLInputElement, file: File): void {
  let value = `C:\\fakepath\\${file.name}`
  Object.defineProperty(input, 'files', { value: [file], configurable: true })
  Object.defineProperty(input, 'value', {
    configurable: true,
    get: () => value,
    set: (next: string) => (value = next),
  })
  input.dispatchEvent(new Event('change'))
}
