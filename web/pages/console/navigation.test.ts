import { describe, expect, it } from 'vitest'
import { groupOf, pageName, visibleGroups } from './navigation'

describe('console navigation', () => {
  it.each([
    ['admin', ['overview', 'ai', 'ops', 'sys']],
    ['superadmin', ['overview', 'ai', 'ops', 'sys', 'platform']],
    ['', ['overview', 'ai', 'ops', 'sys']],
  ])('role %j sees the groups %j', (role, keys) => {
    expect(visibleGroups(role).map((group) => group.key)).toEqual(keys)
  })

  it.each([
    ['admin', '/admin/knowledge', '知识库', 'ai'],
    ['admin', '/admin/tickets', '工单管理', 'ops'],
    ['admin', '/admin/tenants', 'tenants', undefined],
    ['superadmin', '/admin/tenants', '租户管理', 'platform'],
    ['admin', '/admin/unknown/deep/', 'deep', undefined],
  ])('as %s, %s is named %j in group %j', (role, path, name, group) => {
    const groups = visibleGroups(role)
    expect(pageName(groups, path)).toBe(name)
    expect(groupOf(groups, path)?.key).toBe(group)
  })
})
