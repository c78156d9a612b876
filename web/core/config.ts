/**
 * Settings fixed when the web interface is built. Each one can be set through an environment
 * variable of the build (VITE_...); the defaults are those of the hosted service.
 */

const HOSTED_API_BASE = 'https://api.corvana.cn'
const LOCAL_API_BASE = 'http://127.0.0.1:8000'

function withoutTrailingSlash(address: string): string {
  return address.replace(/\/+$/, '')
}

/**
 * Backend address that the desktop program uses until the agent stores another one: the hosted
 * service in a production build, the local reference server while developing.
 */
export const DEFAULT_API_BASE: string = withoutTrailingSlash(
  import.meta.env.VITE_DEFAULT_API_BASE ||
    (import.meta.env.PROD ? HOSTED_API_BASE : LOCAL_API_BASE),
)
