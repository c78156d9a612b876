/**
 * ApiClient: the one HTTP client through which the web interface talks to the backend service.
 *
 * - Paths are relative to the backend's `/api` prefix: `api.post('/login', ...)`.
 * - Answers resolve to the body itself; give its type: `api.get<UsageAnswer>('/billing/usage')`.
 * - Failures reject with an `ApiError` whose `message` is the text to show the user.
 * - A 401 signs the user out and loads the login page (the caller's `catch` still runs first).
 */
import axios, { type AxiosRequestConfig, type AxiosResponse } from 'axios'
import { getApiBase, isDesktop } from './boot'
import { FALLBACK_MESSAGE } from './errorText'
import { pageLoad } from './pageLoad'
import { readToken, removeOnUnauthorized } from './storageKeys'

export { errorText, FALLBACK_MESSAGE } from './errorText'

export const REQUEST_TIMEOUT_MS = 15_000

export type RequestConfig = AxiosRequestConfig

export interface ApiClient {
  get<T = unknown>(path: string, config?: RequestConfig): Promise<T>
  delete<T = unknown>(path: string, config?: RequestConfig): Promise<T>
  post<T = unknown>(path: string, data?: unknown, config?: RequestConfig): Promise<T>
  put<T = unknown>(path: string, data?: unknown, config?: RequestConfig): Promise<T>
  patch<T = unknown>(path: string, data?: unknown, config?: RequestConfig): Promise<T>
  request<T = unknown>(config: RequestConfig): Promise<T>
}

/** A failed request. `status` is the answer's HTTP status; absent when no answer came. */
export class ApiError extends Error {
  readonly status?: number

  constructor(message: string, status?: number) {
    super(message)
    this.name = 'ApiError'
    this.status = status
  }
}

/**
 * Where requests go: the backend address of the desktop program, or this page's own origin in a
 * browser. Read once; a new address takes effect with the next page load.
 */
export function apiBaseUrl(): string {
  return isDesktop ? `${getApiBase()}/api` : '/api'
}

/**
 * The text to show for a failed request: the backend's `detail`, else the HTTP library's own
 * message (time-out, network failure, status), else "请求失败". A `detail` that is not text (a list
 * of validation errors, say) also gives "请求失败".
 */
export function failureMessage(error: unknown): string {
  const body = axios.isAxiosError(error) ? error.response?.data : undefined
  const detail: unknown =
    typeof body === 'object' && body !== null ? (body as { detail?: unknown }).detail : undefined
  const message: unknown =
    detail || (error instanceof Error ? error.message : '') || FALLBACK_MESSAGE
  return typeof message === 'string' ? message : FALLBACK_MESSAGE
}

/** The backend no longer accepts the token: forget it and start over on the matching login page. */
function signOutAfterUnauthorized(): void {
  removeOnUnauthorized()
  pageLoad.open(window.location.pathname.startsWith('/admin') ? '/admin/login' : '/agent/login')
}

function toApiError(error: unknown): ApiError {
  const status = axios.isAxiosError(error) ? error.response?.status : undefined
  if (status === 401) signOutAfterUnauthorized()
  return new ApiError(failureMessage(error), status)
}

export function createApiClient(baseURL: string): ApiClient {
  // XMLHttpRequest, which every browser has; the build leaves axios' other adapters out.
  const http = axios.create({ baseURL, timeout: REQUEST_TIMEOUT_MS, adapter: 'xhr' })

  // Read at the moment of each request, so a sign-in or sign-out applies at once.
  http.interceptors.request.use((config) => {
    const token = readToken()
    if (token) config.headers.set('Authorization', `Bearer ${token}`)
    return config
  })

  const body = <T>(sent: Promise<AxiosResponse<T>>): Promise<T> =>
    sent.then(
      (response) => response.data,
      (error: unknown) => Promise.reject(toApiError(error)),
    )

  return {
    get: (path, config) => body(http.get(path, config)),
    delete: (path, config) => body(http.delete(path, config)),
    post: (path, data, config) => body(http.post(path, data, config)),
    put: (path, data, config) => body(http.put(path, data, config)),
    patch: (path, data, config) => body(http.patch(path, data, config)),
    request: (config) => body(http.request(config)),
  }
}

/** The client every page uses. */
export const api: ApiClient = createApiClient(apiBaseUrl())
