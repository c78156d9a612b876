/** Texts of the knowledge page's template dialog. */
import type { ApplyResult, BuiltinTemplate, MarketEntry, OwnTemplate } from './templates'

export type TemplateTab = '内置' | '共享' | '我的'
export const TEMPLATE_TABS: readonly TemplateTab[] = ['内置', '共享', '我的']

/** Only entries other tenants can see belong in the market. */
export const sharedOnly = (entries: readonly MarketEntry[]) =>
  entries.filter((entry) => entry.type === 'shared')

export const builtinImportQuestion = (template: BuiltinTemplate) =>
  `确认导入「${template.name}」模板（${template.count} 条知识）？已存在的条目会自动跳过。`

export const sharedImportQuestion = (entry: MarketEntry) =>
  `确认导入「${entry.name}」共享模板（${entry.count} 条知识）？已存在的条目会自动跳过。`

export const applyResultText = (result: ApplyResult) =>
  `导入完成：新增 ${result.imported} 条，跳过 ${result.skipped} 条`

export const deleteTemplateQuestion = (template: OwnTemplate) =>
  `确认删除模板「${template.name}」？`

export const builtinCategoriesText = (template: BuiltinTemplate) =>
  (template.categories ?? []).join(' / ')

export const sharedSourceText = (entry: MarketEntry) =>
  `${entry.industry || '通用'} · ${entry.company || '匿名租户'}`

export const descriptionText = (description: string) => description || '（无描述）'
