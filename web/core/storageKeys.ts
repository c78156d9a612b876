/** Keys under which the web interface keeps its state in local storage. */
export const StorageKey = {
  token: 'cvn_token',
  role: 'cvn_role',
  nickname: 'cvn_nickname',
  desktopApi: 'cvn_desktop_api',
  homeUrl: 'cvn_home_url',
  siteBase: 'cvn_site_base',
  lang: 'cvn_lang',
  clientId: 'cvn_client_id',
  sessionId: 'cvn_session_id',
  customerPhone: 'customer_phone',
} as const
