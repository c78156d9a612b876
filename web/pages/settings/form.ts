/**
 * The settings form: its first values, how saved settings fill it, the pairs "保存全部" writes, and
 * the texts of the two cards that switch between Chinese and English.
 */
import type { SavedSettings, SettingPair } from './api'

export type Language = 'zh' | 'en'

/** The texts kept once per language; the saved key adds `_zh` or `_en`. */
const TEXT_KEYS = [
  'welcome',
  'quick_questions',
  'fallback',
  'widget_title',
  'widget_subtitle',
  'widget_bubble_text',
  'widget_quick_label',
] as const
export type TextKey = (typeof TEXT_KEYS)[number]

/** A number field holds '' once it has been emptied. */
type NumberField = number | ''

export interface SettingsForm {
  texts: Record<Language, Record<TextKey, string>>
  ai_enabled: boolean
  widget_width: NumberField
  widget_height: NumberField
  widget_primary_color: string
  widget_position: string
  widget_auto_open: NumberField
  widget_quick_limit: NumberField
}

export const WIDGET_DEFAULTS = {
  widget_width: 368,
  widget_height: 520,
  widget_primary_color: '#2563eb',
  widget_position: 'right',
  widget_quick_limit: 2,
} as const

export const WIDGET_BOUNDS = {
  width: { min: 300, max: 520 },
  height: { min: 360, max: 800 },
  autoOpen: { min: 0, max: 60 },
  quickLimit: { min: 1, max: 4 },
} as const

/** The widget's own texts before anything is typed; also the fields' placeholders. */
export const WIDGET_TEXT_DEFAULTS: Record<Language, Record<TextKey, string>> = {
  zh: {
    welcome: '',
    quick_questions: '',
    fallback: '',
    widget_title: 'Corvana智能客服',
    widget_subtitle: 'AI 智能客服 · 7×24 在线',
    widget_bubble_text: '在线咨询',
    widget_quick_label: '猜您想问',
  },
  en: {
    welcome: "Hello! I'm your AI assistant. How can I help you?",
    quick_questions: 'Where is your address?\nBusiness hours?\nHow much does it cost?',
    fallback: 'Sorry, I cannot answer this accurately at the moment. Please contact a human agent.',
    widget_title: 'Corvana Cloud Support',
    widget_subtitle: 'AI Customer Service · 24/7 Online',
    widget_bubble_text: 'Chat with us',
    widget_quick_label: 'You may ask',
  },
}

export function initialForm(): SettingsForm {
  return {
    texts: { zh: { ...WIDGET_TEXT_DEFAULTS.zh }, en: { ...WIDGET_TEXT_DEFAULTS.en } },
    ai_enabled: true,
    ...WIDGET_DEFAULTS,
    widget_auto_open: 0,
  }
}

const isBlank = (value: unknown) => value === undefined || value === null || value === ''

const textOf = (value: unknown) => (isBlank(value) ? '' : String(value))

function numberOr(value: unknown, fallback: number): number {
  return isBlank(value) ? fallback : Number(value)
}

/**
 * The form once the saved settings have loaded: every text takes the saved value, also an absent
 * one; the widget's size, colour, side and quick-question count fall back to their defaults.
 */
export function formFromSettings(saved: SavedSettings): SettingsForm {
  const textsIn = (language: Language) =>
    Object.fromEntries(
      TEXT_KEYS.map((key) => [key, textOf(saved[`${key}_${language}`])]),
    ) as Record<TextKey, string>
  const autoOpen = saved.widget_auto_open
  return {
    texts: { zh: textsIn('zh'), en: textsIn('en') },
    ai_enabled: saved.ai_enabled !== false && saved.ai_enabled !== 'false',
    widget_width: numberOr(saved.widget_width, WIDGET_DEFAULTS.widget_width),
    widget_height: numberOr(saved.widget_height, WIDGET_DEFAULTS.widget_height),
    widget_primary_color:
      textOf(saved.widget_primary_color) || WIDGET_DEFAULTS.widget_primary_color,
    widget_position: textOf(saved.widget_position) || WIDGET_DEFAULTS.widget_position,
    widget_auto_open: autoOpen === undefined || autoOpen === null ? 0 : Number(autoOpen),
    widget_quick_limit: numberOr(saved.widget_quick_limit, WIDGET_DEFAULTS.widget_quick_limit),
  }
}

/** The 21 pairs "保存全部" writes, in the order the backend expects; every value is text. */
export function settingPairs(form: SettingsForm): SettingPair[] {
  const pair = (key: string, value: unknown): SettingPair => ({ key, value: String(value) })
  const bothLanguages = (key: TextKey) => [
    pair(`${key}_zh`, form.texts.zh[key]),
    pair(`${key}_en`, form.texts.en[key]),
  ]
  return [
    ...bothLanguages('welcome'),
    ...bothLanguages('quick_questions'),
    ...bothLanguages('fallback'),
    pair('ai_enabled', form.ai_enabled),
    pair('widget_width', form.widget_width),
    pair('widget_height', form.widget_height),
    pair('widget_primary_color', form.widget_primary_color),
    pair('widget_position', form.widget_position),
    pair('widget_auto_open', form.widget_auto_open === '' ? 0 : form.widget_auto_open),
    ...bothLanguages('widget_title'),
    ...bothLanguages('widget_subtitle'),
    ...bothLanguages('widget_bubble_text'),
    pair('widget_quick_limit', form.widget_quick_limit),
    ...bothLanguages('widget_quick_label'),
  ]
}

export const LANGUAGES: readonly { value: Language; label: string }[] = [
  { value: 'zh', label: '中文' },
  { value: 'en', label: 'English' },
]

/** The labels, tips and placeholders of the AI card and the widget card, per language. */
export const CARD_TEXTS = {
  zh: {
    aiTitle: 'AI 设置',
    aiSwitch: 'AI 自动应答',
    aiSwitchTip: '关闭后所有咨询将直接转人工（全人工模式）',
    welcome: '欢迎语',
    welcomePlaceholder: '客户打开对话时显示',
    quickQuestions: '快捷问题（每行一个，最多 4 个）',
    fallback: '兜底话术',
    widgetTitle: '客服窗口设置',
    widgetTip:
      '适用于官网 / 自定义页面通过 JS 引入的悬浮客服窗口（cvn-chat-widget.js），保存后前端自动拉取生效。',
    width: '窗口宽度（px，300-520）',
    height: '窗口高度（px，360-800）',
    position: '悬浮位置',
    autoOpen: '自动弹窗延迟（秒，0=不自动打开）',
    embedTip:
      '嵌入页也可用 CVN_CONFIG 覆盖：logo 传图片 URL 或 emoji；position: "left"/"right"；autoOpen 传毫秒数。',
    color: '主题色',
    windowTitle: '窗口标题',
    bubble: '悬浮气泡文案',
    subtitle: '副标题（悬停提示）',
    quickLimit: '快捷问题显示数量（1-4）',
    quickLabel: '快捷问题区标签',
  },
  en: {
    aiTitle: 'AI Settings',
    aiSwitch: 'AI Auto-Reply',
    aiSwitchTip: 'When off, all inquiries go directly to human agents (full manual mode).',
    welcome: 'Welcome Message',
    welcomePlaceholder: 'Shown when a customer opens the chat',
    quickQuestions: 'Quick Questions (one per line, max 4)',
    fallback: 'Fallback Message',
    widgetTitle: 'Widget Settings',
    widgetTip:
      'For the floating chat widget embedded via JS on your website (cvn-chat-widget.js). Changes take effect on the frontend automatically after saving.',
    width: 'Widget width (px, 300-520)',
    height: 'Widget height (px, 360-800)',
    position: 'Position',
    autoOpen: 'Auto-open delay (sec, 0=off)',
    embedTip:
      'Overridable via CVN_CONFIG: logo (image URL or emoji), position ("left"/"right"), autoOpen (milliseconds).',
    color: 'Primary color',
    windowTitle: 'Widget title',
    bubble: 'Floating bubble text',
    subtitle: 'Subtitle (hover hint)',
    quickLimit: 'Number of quick questions (1-4)',
    quickLabel: 'Quick questions label',
  },
} as const satisfies Record<Language, Record<string, string>>

export const COMPLIANCE_CAPABILITIES: readonly { name: string; description: string }[] = [
  {
    name: '转人工常驻入口',
    description: '对话窗口始终可见转人工按钮，符合国标"转人工入口清晰"要求',
  },
  { name: '人机切换信息同步', description: '客户已提供的信息自动带至人工坐席，无需重复描述' },
  { name: '对话全量留痕', description: '所有 AI/人工对话永久留存，企业承担 AI 回复主体责任' },
  { name: '满意度评价闭环', description: '会话结束自动触发评价，支持服务改进' },
  { name: '敏感词过滤', description: '入站拦截 + 出站清洗，保障内容安全' },
  { name: '日志留存 ≥180 天', description: '对话日志默认留存 6 个月，符合客户信息分级备份要求' },
]
