/** Texts of the template market page: tab labels, card lines and the questions and alerts. */
import type {
  ApplyResult,
  BuiltinTemplate,
  Catalogue,
  MarketEntry,
  OwnTemplate,
} from '../knowledge/templates'

export type MarketTab = keyof Catalogue

export function marketTabs(catalogue: Catalogue): { key: MarketTab; label: string }[] {
  return [
    { key: 'builtin', label: `行业模板（${catalogue.builtin.length}）` },
    { key: 'market', label: `共享市场（${catalogue.market.length}）` },
    { key: 'mine', label: `我的模板（${catalogue.mine.length}）` },
  ]
}

const categoriesText = (categories: readonly string[] | undefined) =>
  categories && categories.length > 0 ? categories.join('、') : '通用'

export const builtinLine = (template: BuiltinTemplate) =>
  `${template.count} 条知识 · ${categoriesText(template.categories)}`

export const sharedLine = (entry: MarketEntry) =>
  `${entry.count} 条知识 · ${categoriesText(entry.categories)} · ${entry.company || '平台'}`

export const ownSummary = (template: OwnTemplate) =>
  template.description || template.industry || '—'

export const ownLine = (template: OwnTemplate) =>
  `${template.count} 条知识 · 创建 ${(template.created_at ?? '').slice(0, 10)}`

export const importQuestion = (name: string) =>
  `导入「${name}」到当前租户知识库？按问题去重，不影响已有条目。`

export const importedText = (result: ApplyResult) =>
  `导入完成：新增 ${result.imported} 条，跳过重复 ${result.skipped} 条`

export const toggledText = (published: boolean) =>
  published ? '已上架，全平台模板市场可见' : '已下架'

export const deleteQuestion = (template: OwnTemplate) =>
  `删除模板「${template.name}」？该操作不可恢复。`

export const SAVED_TEXT = '已保存为模板，可在「我的模板」中发布上架（共享市场全平台可见）'
