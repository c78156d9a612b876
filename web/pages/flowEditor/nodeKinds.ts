/** The kinds of flow node the editor offers, with how each is shown. */

export interface NodeKind {
  type: string
  label: string
  icon: string
  /** The palette's line under the label; "" for a kind the palette does not offer. */
  line: string
  /** Colour of the node box's border. */
  border: string
  /** Colour of the icon tile. */
  tile: string
}

const NEUTRAL_BORDER = '#e2e8f0'

/** In palette order. */
export const NODE_KINDS: readonly NodeKind[] = [
  { type: 'start', label: '开始', icon: '▶', line: '流程入口', border: '#10b981', tile: '#d1fae5' },
  {
    type: 'message',
    label: '固定回复',
    icon: '💬',
    line: '发送固定内容',
    border: NEUTRAL_BORDER,
    tile: '#dbeafe',
  },
  {
    type: 'intent',
    label: '意图判断',
    icon: '🎯',
    line: '按意图路由',
    border: '#f59e0b',
    tile: '#fef3c7',
  },
  {
    type: 'condition',
    label: '条件判断',
    icon: '🔀',
    line: '关键词/规则判断',
    border: NEUTRAL_BORDER,
    tile: '#ede9fe',
  },
  {
    type: 'knowledge',
    label: '知识问答',
    icon: '📚',
    line: '检索知识库',
    border: NEUTRAL_BORDER,
    tile: '#ccfbf1',
  },
  {
    type: 'llm',
    label: 'AI 生成',
    icon: '✨',
    line: '大模型生成回复',
    border: NEUTRAL_BORDER,
    tile: '#fce7f3',
  },
  {
    type: 'api',
    label: '外部接口',
    icon: '🔌',
    line: 'HTTP 调用外部接口',
    border: '#6366f1',
    tile: '#e0e7ff',
  },
  {
    type: 'approval',
    label: '人工审批',
    icon: '🛂',
    line: '坐席审核',
    border: '#a855f7',
    tile: '#f3e8ff',
  },
  {
    type: 'transfer',
    label: '转人工',
    icon: '🧑',
    line: '转接人工坐席',
    border: '#ef4444',
    tile: '#fee2e2',
  },
]

/** A kind by its type; a type from a stored flow that the editor does not know is shown by its name. */
export const nodeKind = (type: string): NodeKind =>
  NODE_KINDS.find((kind) => kind.type === type) ?? {
    type,
    label: type,
    icon: '❓',
    line: '',
    border: NEUTRAL_BORDER,
    tile: '#f1f5f9',
  }
