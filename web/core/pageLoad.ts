/**
 * Full page loads: signing out, a refused token and a new backend address start the web interface
 * afresh from the entry document. Kept behind this object so that tests can watch them happen.
 */
export const pageLoad = {
  /** Loads `path` of this origin as a new page. */
  open(path: string): void {
    window.location.assign(path)
  },
  /** Loads the current page again. */
  reload(): void {
    window.location.reload()
  },
}
