/**
 * Every text of the visitor chat page and its embed instructions, in Chinese and in English, and
 * the lookup that picks the visitor's language.
 */

const zh = {
  title: 'Corvana智能客服',
  statusAi: 'AI 智能应答中',
  statusActive: '人工客服在线',
  statusWaiting: '正在为您接通人工',
  tag: '✆ 7×24 服务',
  needHelp: '需要人工帮助？我们随时为您服务',
  transfer: '转人工',
  queuing: '排队中...',
  phonePlaceholder: '手机号（选填，用于接收人工通知）',
  getCode: '获取验证码',
  resend: 's后重发',
  codePlaceholder: '验证码',
  bind: '绑定',
  bound: '已绑定',
  change: '更换',
  phoneErr: '请输入正确的手机号',
  agentJoined: '已接入人工客服「{a}」',
  agentEnded: '人工客服已结束本次会话，感谢您的咨询。',
  transferToAgent: '已为您转接人工客服，请稍候...',
  quickLabel: '猜您想问',
  inputPlaceholder: '请输入您的问题',
  listen: '正在聆听，请说话...',
  waitingPlaceholder: '已排队，人工客服将尽快接入...',
  send: '发送',
  voiceInput: '语音输入',
  attach: '发送文件',
  micFail: '无法访问麦克风，请检查浏览器权限',
  asrFail: '语音识别失败：',
  uploadFail: '文件上传失败：',
  fileTooLarge: '文件不能超过 50MB',
  codeErr6: '请输入 6 位验证码',
  rateTitle: '本次服务体验如何？',
  rateSub: '您的评价将帮助我们做得更好',
  ratePlaceholder: '说说您的建议（选填）',
  submitRate: '提交评价',
  reconnecting: '连接中断，正在自动重连…',
  reconnectFail: '第 {n} 次重连未成功，持续重试中…',
  reconnected: '已重新连接，您可以继续咨询',
  retryNow: '立即重试',
  msgQueued: '网络不稳定，消息已暂存，恢复后自动发送',

  // The embed instructions dialog.
  embedHelp: '接入说明',
  embedTitle: '把客服嵌入你的 H5 / 网页',
  embedDesc:
    '一行代码即可在任意 H5 页面唤起本客服窗口，支持悬浮窗与全屏内嵌两种模式，AI 自动应答 + 一键转人工。',
  embedTabWidget: '悬浮窗（推荐）',
  embedTabIframe: '全屏内嵌',
  embedTabParam: '参数说明',
  embedWidgetTip:
    '在页面底部引入脚本，自动在右下角生成「在线客服」入口，点击以浮层打开本聊天页（iframe 方式，零依赖）：',
  embedIframeTip: '直接将聊天页嵌入页面指定区域，适合作为独立客服页或全屏 H5：',
  embedParamTip: '通过 URL 参数向客服会话传递来源与访客信息（拼接在 /chat 之后）：',
  copy: '复制代码',
  copied: '已复制 ✓',
  close: '关闭',
  pColKey: '参数',
  pColName: '说明',
  pColDesc: '作用',
  pSource: '渠道来源',
  pSourceD: '统计会话来源，默认取当前页 URL；如 source=h5、source=app',
  pBot: '指定机器人',
  pBotD: '多机器人路由时指定 bot_id，命中对应知识库',
  pTitle: '窗口标题',
  pTitleD: '覆盖默认标题「Corvana智能客服」',
  pName: '访客姓名',
  pNameD: '预填 customer_name，便于坐席识别',
  pPhone: '访客手机号',
  pPhoneD: '预填 customer_phone，用于接收人工通知',
  embedParamEx: '示例（悬浮窗 + 指定来源/机器人/标题）：',
} as const

export type TextKey = keyof typeof zh

const en: Record<TextKey, string> = {
  title: 'CorVana Cloud AI Service',
  statusAi: 'AI Assistant Online',
  statusActive: 'Human Agent Online',
  statusWaiting: 'Connecting to Agent',
  tag: '✆ 7×24 Support',
  needHelp: 'Need help? We are here for you',
  transfer: 'Agent',
  queuing: 'In Queue...',
  phonePlaceholder: 'Phone (optional, for agent notifications)',
  getCode: 'Get Code',
  resend: 's retry',
  codePlaceholder: 'Code',
  bind: 'Bind',
  bound: 'Bound',
  change: 'Change',
  phoneErr: 'Please enter a valid phone number',
  agentJoined: 'Connected to agent「{a}」',
  agentEnded: 'The agent has ended this session. Thank you for your inquiry.',
  transferToAgent: 'We are transferring you to a human agent, please wait...',
  quickLabel: 'You may ask',
  inputPlaceholder: 'Type your question',
  listen: 'Listening, please speak...',
  waitingPlaceholder: 'In queue, agent will join shortly...',
  send: 'Send',
  voiceInput: 'Voice input',
  attach: 'Attach file',
  micFail: 'Cannot access microphone, please check browser permissions',
  asrFail: 'Speech recognition failed: ',
  uploadFail: 'Upload failed: ',
  fileTooLarge: 'File must be under 50MB',
  codeErr6: 'Please enter the 6-digit code',
  rateTitle: 'How was your experience?',
  rateSub: 'Your feedback helps us improve',
  ratePlaceholder: 'Any suggestions (optional)',
  submitRate: 'Submit',
  reconnecting: 'Connection lost, reconnecting automatically…',
  reconnectFail: 'Retry #{n} failed, still trying…',
  reconnected: 'Reconnected. You can continue the conversation.',
  retryNow: 'Retry now',
  msgQueued: 'Unstable network, message queued and will be sent once reconnected.',

  embedHelp: 'Integration',
  embedTitle: 'Embed the chat into your H5 / web page',
  embedDesc:
    'One line of code brings up this chat window on any H5 page. Both a floating launcher and full-screen iframe are supported, with AI auto-reply and one-tap transfer to agent.',
  embedTabWidget: 'Launcher (recommended)',
  embedTabIframe: 'Full-screen iframe',
  embedTabParam: 'Parameters',
  embedWidgetTip:
    'Include the script at the bottom of your page. It adds an "Online support" button at bottom-right that opens this chat in a popup (iframe, zero dependencies):',
  embedIframeTip:
    'Embed the chat page directly into a region of your page, ideal as a standalone support page or full-screen H5:',
  embedParamTip:
    'Pass source and visitor info to the chat session via URL params (appended after /chat):',
  copy: 'Copy code',
  copied: 'Copied ✓',
  close: 'Close',
  pColKey: 'Param',
  pColName: 'Name',
  pColDesc: 'Effect',
  pSource: 'Channel source',
  pSourceD: 'Stats the session source, defaults to current URL; e.g. source=h5, source=app',
  pBot: 'Bot ID',
  pBotD: 'When multi-bot routing, specify bot_id to hit its knowledge base',
  pTitle: 'Window title',
  pTitleD: 'Override the default title "Corvana Cloud Support"',
  pName: 'Visitor name',
  pNameD: 'Preset customer_name so agents can identify the visitor',
  pPhone: 'Visitor phone',
  pPhoneD: 'Preset customer_phone for agent notifications',
  embedParamEx: 'Example (launcher + fixed source / bot / title):',
}

/** Texts that read the same in both languages. */
export const READ_TIP = '✓ 客服已读'
export const READ_ALOUD_TIP = '语音播报'

export const TEXT_TABLES: Readonly<Record<'zh' | 'en', Readonly<Record<TextKey, string>>>> = {
  zh,
  en,
}

/**
 * The visitor's language: `zh`, `en`, or whatever an older page stored (which then shows the
 * Chinese texts).
 */
export type Lang = string

export interface TextValues {
  /** The agent's name. */
  a?: string
  /** A count. */
  n?: number | string
}

/**
 * The text for `key` in `lang`: from the English table for `en`, else from the Chinese one; a key
 * that the table lacks is shown as the key itself. `{a}` and `{n}` are replaced by the values given.
 */
export function translate(lang: Lang, key: string, values: TextValues = {}): string {
  const table: Readonly<Record<string, string>> = lang === 'en' ? en : zh
  const text = Object.hasOwn(table, key) ? table[key]! : key
  return text.replace(/\{([an])\}/g, (placeholder, name: 'a' | 'n') =>
    values[name] === undefined ? placeholder : String(values[name]),
  )
}

/** The stored choice, else Chinese for a browser set to a Chinese language, else English. */
export function initialLang(stored: string | null, browserLanguage: string | undefined): Lang {
  if (stored) return stored
  return (browserLanguage ?? '').toLowerCase().startsWith('zh') ? 'zh' : 'en'
}

/** The language the language button switches to. */
export function otherLang(lang: Lang): Lang {
  return lang === 'en' ? 'zh' : 'en'
}
