/**
 * Every page of the admin console, declared once: the route table builds the console's child
 * routes from it, the console navigation its groups and entries, the page tabs their titles.
 * A new console page is its component file (web/pages/<Name>.vue) and one entry here.
 */
import type { Role } from './guard'

/** The path the console's pages live under. */
export const CONSOLE_ROOT = '/admin'

/** The navigation's groups, in the order they are shown. */
export const CONSOLE_GROUPS = [
  { key: 'overview', short: '概览', title: '总览' },
  { key: 'ai', short: '智能', title: '智能客服' },
  { key: 'ops', short: '运营', title: '客户运营' },
  { key: 'sys', short: '系统', title: '系统配置' },
  { key: 'platform', short: '平台', title: '平台管理（SaaS）' },
] as const

export type ConsoleGroupKey = (typeof CONSOLE_GROUPS)[number]['key']

/** Who may open a console page, and whose navigation lists it. */
export interface PageAccess {
  /** Roles the page's route admits; any other signed-in role is sent to its own home. */
  route: readonly Role[]
  /** Roles whose navigation lists the page, or `all`: everyone the console is shown to. */
  menu: readonly Role[] | 'all'
}

/** A company's own pages. */
const COMPANY: PageAccess = { route: ['admin', 'superadmin'], menu: 'all' }
/** The platform operator's pages: listed for the operator only, yet any console role opens them. */
const PLATFORM: PageAccess = { route: ['admin', 'superadmin'], menu: ['superadmin'] }

export interface ConsolePage {
  /** Below CONSOLE_ROOT. */
  path: string
  /** The page component: web/pages/<component>.vue. */
  component: string
  /** The page's name in the navigation and on its tab. */
  title: string
  group: ConsoleGroupKey
  access: PageAccess
}

/**
 * In navigation order: by group, and within a group as its entries are listed. One page a line,
 * kept out of Prettier's hands, so that the list reads as a table.
 */
// prettier-ignore
export const CONSOLE_PAGES: readonly ConsolePage[] = [
  { path: 'dashboard',       component: 'Dashboard',      title: '数据看板',     group: 'overview', access: COMPANY },
  { path: 'bi',              component: 'BIReport',       title: 'BI 智能报表',  group: 'overview', access: COMPANY },

  { path: 'knowledge',       component: 'Knowledge',      title: '知识库',       group: 'ai',       access: COMPANY },
  { path: 'template-market', component: 'TemplateMarket', title: '模板市场',     group: 'ai',       access: COMPANY },
  { path: 'intents',         component: 'Intents',        title: '意图识别',     group: 'ai',       access: COMPANY },
  { path: 'bots',            component: 'Bots',           title: '机器人路由',   group: 'ai',       access: COMPANY },
  { path: 'flows',           component: 'FlowEditor',     title: '流程编辑',     group: 'ai',       access: COMPANY },
  { path: 'suggestions',     component: 'Suggestions',    title: '知识优化',     group: 'ai',       access: COMPANY },

  { path: 'logs',            component: 'Logs',           title: '对话日志',     group: 'ops',      access: COMPANY },
  { path: 'transfer-rules',  component: 'TransferRules',  title: '转人工合规',   group: 'ops',      access: COMPANY },
  { path: 'channels',        component: 'Channels',       title: '渠道接入',     group: 'ops',      access: COMPANY },
  { path: 'platforms',       component: 'Platforms',      title: '订单平台',     group: 'ops',      access: COMPANY },
  { path: 'orders',          component: 'Orders',         title: '电商订单',     group: 'ops',      access: COMPANY },
  { path: 'voice-calls',     component: 'VoiceCalls',     title: '通话记录',     group: 'ops',      access: COMPANY },
  { path: 'groups',          component: 'Groups',         title: '坐席分组',     group: 'ops',      access: COMPANY },
  { path: 'agents',          component: 'Agents',         title: '坐席管理',     group: 'ops',      access: COMPANY },
  { path: 'quick-replies',   component: 'QuickReplies',   title: '快捷回复',     group: 'ops',      access: COMPANY },
  { path: 'tickets',         component: 'Tickets',        title: '工单管理',     group: 'ops',      access: COMPANY },

  { path: 'openplatform',    component: 'OpenPlatform',   title: '开放平台',     group: 'sys',      access: COMPANY },
  { path: 'webhooks',        component: 'Webhooks',       title: 'Webhook 通知', group: 'sys',      access: COMPANY },
  { path: 'sms',             component: 'Sms',            title: '短信设置',     group: 'sys',      access: COMPANY },
  { path: 'payments',        component: 'Payments',       title: '支付设置',     group: 'sys',      access: COMPANY },
  { path: 'plan-store',      component: 'PlanStore',      title: '套餐中心',     group: 'sys',      access: COMPANY },
  { path: 'settings',        component: 'Settings',       title: '系统设置',     group: 'sys',      access: COMPANY },
  { path: 'billing',         component: 'Billing',        title: '套餐与用量',   group: 'sys',      access: COMPANY },

  { path: 'tenants',         component: 'Tenants',        title: '租户管理',     group: 'platform', access: PLATFORM },
  { path: 'plans',           component: 'Plans',          title: '套餐管理',     group: 'platform', access: PLATFORM },
  { path: 'usage',           component: 'Usage',          title: '用量与开票',   group: 'platform', access: PLATFORM },
  { path: 'site',            component: 'SiteCMS',        title: '官网内容',     group: 'platform', access: PLATFORM },
]

/** The page's full path, as the navigation links to it. */
export function consolePath(page: ConsolePage): string {
  return `${CONSOLE_ROOT}/${page.path}`
}

/** Whether the navigation of someone signed in with `role` lists the page. */
export function listedFor(page: ConsolePage, role: string): boolean {
  const { menu } = page.access
  return menu === 'all' || (menu as readonly string[]).includes(role)
}
