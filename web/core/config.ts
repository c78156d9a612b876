/**
 * Settings fixed when the web interface is built. The addresses can be set through environment
 * variables of the build (VITE_...); the defaults are those of the hosted service.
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

/** The operator's public website, whose pages the administrator login links to. */
export const OPERATOR_SITE: string = withoutTrailingSlash(
  import.meta.env.VITE_OPERATOR_SITE || 'https://www.corvana.cn',
)

const SITE_PATHS = {
  home: '/',
  homeEn: '/en/',
  products: '/products',
  advantages: '/advantages',
  scenarios: '/scenarios',
  solutions: '/solutions',
  pricing: '/pricing',
  personalization: '/personalization',
  developers: '/developers',
  cases: '/cases',
  news: '/news',
  docs: '/docs',
  faq: '/faq',
  about: '/about',
  partners: '/partners',
  contact: '/contact',
  business: '/business',
  privacy: '/privacy',
  terms: '/terms',
} as const

export type SitePage = keyof typeof SITE_PATHS

/** Full addresses of the website's pages. */
export const SITE = Object.fromEntries(
  Object.entries(SITE_PATHS).map(([page, path]) => [page, OPERATOR_SITE + path]),
) as Record<SitePage, string>

/** Who runs the hosted service, as its website and the administrator login present it. */
export const OPERATOR = {
  company: '杭州科沃纳网络科技有限公司',
  notice: '© 2026 杭州科沃纳网络科技有限公司 版权所有',
  email: 'kefu@corvana.cn',
  wechat: 'corvana-kefu',
} as const
