import type { Plugin } from 'vite'

/** Id of the stand-in for axios' fetch adapter. */
export const FETCH_STAND_IN = '\0cvn:axios-fetch-stand-in'

/**
 * What the stand-in exports: the names of axios' lib/adapters/fetch.js, each saying "fetch is not
 * available", which axios' adapter lookup reads as "not supported by the environment".
 */
export const FETCH_STAND_IN_SOURCE = [
  'export const isFetchAdapter = () => false',
  'export const getFetch = () => false',
  'export default false',
].join('\n')

const ADAPTER_TABLE = /[\\/]node_modules[\\/]axios[\\/]lib[\\/]adapters[\\/]adapters\.js$/

/** Whether `source`, imported from `importer`, is the fetch adapter in axios' table of adapters. */
export function isAxiosFetchAdapter(source: string, importer: string | undefined): boolean {
  return source === './fetch.js' && importer !== undefined && ADAPTER_TABLE.test(importer)
}

/**
 * ApiClient sends every request through axios' XMLHttpRequest adapter, which browsers and the
 * desktop program's web engine all have; axios' fetch adapter is never picked, yet it is a quarter
 * of axios. The build puts a stand-in in its place (tests and the dev server keep the real one).
 */
export function axiosWithoutFetch(): Plugin {
  return {
    name: 'cvn:axios-without-fetch',
    apply: 'build',
    enforce: 'pre',
    resolveId(source, importer) {
      return isAxiosFetchAdapter(source, importer) ? FETCH_STAND_IN : null
    },
    load(id) {
      return id === FETCH_STAND_IN ? FETCH_STAND_IN_SOURCE : null
    },
  }
}
