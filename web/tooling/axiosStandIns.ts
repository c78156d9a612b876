import path from 'node:path'
import type { Plugin } from 'vite'

/**
 * Modules of axios (paths under its lib/) that the web interface never runs, and what the build puts
 * in their place. Each stand-in exports the names of the module it replaces.
 */
export const AXIOS_STAND_INS: Record<string, string> = {
  // ApiClient sends every request through the XMLHttpRequest adapter, which browsers and the
  // desktop program's web engine all have, so the fetch adapter (a quarter of axios) is never
  // picked. Each name says "fetch is not available", which the adapter lookup reads as "not
  // supported by the environment".
  'adapters/fetch.js': [
    'export const isFetchAdapter = () => false',
    'export const getFetch = () => false',
    'export default false',
  ].join('\n'),
  // axios.HttpStatusCode, a table of status names that nothing here reads.
  'helpers/HttpStatusCode.js': 'export default {}',
  // axios.CancelToken, the superseded way of cancelling; requests here are never cancelled.
  'cancel/CancelToken.js': 'export default undefined',
  // FormData turned into JSON (axios.formToJSON, and form data sent with a JSON content type):
  // ApiClient sends form data as it is.
  'helpers/formDataToJSON.js': [
    'export default () => {',
    "  throw new Error('axios: form data as JSON is left out of this build')",
    '}',
  ].join('\n'),
}

const STAND_IN_PREFIX = '\0cvn:axios-stand-in:'
const AXIOS_LIB = /[\\/]node_modules[\\/]axios[\\/]lib[\\/](.+)$/

/** The module of AXIOS_STAND_INS that `source`, imported from `importer`, names; null if none. */
export function axiosStandInFor(source: string, importer: string | undefined): string | null {
  if (importer === undefined || !source.startsWith('.')) return null
  const lib = AXIOS_LIB.exec(path.resolve(path.dirname(importer), source))
  const module = lib?.[1]?.split(path.sep).join('/')
  return module !== undefined && module in AXIOS_STAND_INS ? module : null
}

/** Puts the stand-ins in the place of their modules (tests and the dev server keep the real ones). */
export function axiosStandIns(): Plugin {
  return {
    name: 'cvn:axios-stand-ins',
    apply: 'build',
    enforce: 'pre',
    resolveId(source, importer) {
      const module = axiosStandInFor(source, importer)
      return module === null ? null : STAND_IN_PREFIX + module
    },
    load(id) {
      return id.startsWith(STAND_IN_PREFIX)
        ? AXIOS_STAND_INS[id.slice(STAND_IN_PREFIX.length)]
        : null
    },
  }
}
