/** The console's navigation: its groups of pages, who sees which, and the name of each page. */

export interface NavItem {
  path: string
  name: string
}

export interface NavGroup {
  key: string
  /** Shown in the dark group column. */
  short: string
  /** Heads the item column; the group button's tooltip. */
  title: string
  items: readonly NavItem[]
  /** Shown only to the platform operator. */
  superOnly?: boolean
}

export const HOME_PATH = '/admin/dashboard'

export const NAV_GROUPS: readonly NavGroup[] = [
  {
    key: 'overview',
    short: '概览',
    title: '总览',
    items: [
      { path: '/admin/dashboard', name: '数据看板' },
      { path: '/admin/bi', name: 'BI 智能报表' },
    ],
  },
  {
    key: 'ai',
    short: '智能',
    title: '智能客服',
    items: [
      { path: '/admin/knowledge', name: '知识库' },
      { path: '/admin/template-market', name: '模板市场' },
      { path: '/admin/intents', name: '意图识别' },
      { path: '/admin/bots', name: '机器人路由' },
      { path: '/admin/flows', name: '流程编辑' },
      { path: '/admin/suggestions', name: '知识优化' },
    ],
  },
  {
    key: 'ops',
    short: '运营',
    title: '客户运营',
    items: [
      { path: '/admin/logs', name: '对话日志' },
      { path: '/admin/transfer-rules', name: '转人工合规' },
      { path: '/admin/channels', name: '渠道接入' },
      { path: '/admin/platforms', name: '订单平台' },
      { path: '/admin/orders', name: '电商订单' },
      { path: '/admin/voice-calls', name: '通话记录' },
      { path: '/admin/groups', name: '坐席分组' },
      { path: '/admin/agents', name: '坐席管理' },
      { path: '/admin/quick-replies', name: '快捷回复' },
      { path: '/admin/tickets', name: '工单管理' },
    ],
  },
  {
    key: 'sys',
    short: '系统',
    title: '系统配置',
    items: [
      { path: '/admin/openplatform', name: '开放平台' },
      { path: '/admin/webhooks', name: 'Webhook 通知' },
      { path: '/admin/sms', name: '短信设置' },
      { path: '/admin/payments', name: '支付设置' },
      { path: '/admin/plan-store', name: '套餐中心' },
      { path: '/admin/settings', name: '系统设置' },
      { path: '/admin/billing', name: '套餐与用量' },
    ],
  },
  {
    key: 'platform',
    short: '平台',
    title: '平台管理（SaaS）',
    superOnly: true,
    items: [
      { path: '/admin/tenants', name: '租户管理' },
      { path: '/admin/plans', name: '套餐管理' },
      { path: '/admin/usage', name: '用量与开票' },
      { path: '/admin/site', name: '官网内容' },
    ],
  },
]

/** The groups the stored role may see. */
export function visibleGroups(role: string): NavGroup[] {
  return NAV_GROUPS.filter((group) => !group.superOnly || role === 'superadmin')
}

/** The visible group that holds `path`, if any. */
export function groupOf(groups: readonly NavGroup[], path: string): NavGroup | undefined {
  return groups.find((group) => group.items.some((item) => item.path === path))
}

/** The item's name among the visible groups, else the path's last segment. */
export function pageName(groups: readonly NavGroup[], path: string): string {
  for (const group of groups) {
    const item = group.items.find((entry) => entry.path === path)
    if (item) return item.name
  }
  return path.split('/').filter(Boolean).pop() ?? path
}
