import { describe, expect, it } from 'vitest'
import { initialLang, otherLang, TEXT_TABLES, translate } from './texts'

describe('translate', () => {
  it.each([
    ['zh', 'send', {}, '发送'],
    ['en', 'send', {}, 'Send'],
    // Any other language reads the Chinese table.
    ['fr', 'send', {}, '发送'],
    ['', 'title', {}, 'Corvana智能客服'],
    // A key the table lacks is shown as itself.
    ['en', 'noSuchKey', {}, 'noSuchKey'],
    ['zh', 'toString', {}, 'toString'],
    ['zh', 'agentJoined', { a: '小李' }, '已接入人工客服「小李」'],
    ['en', 'agentJoined', { a: 'Li' }, 'Connected to agent「Li」'],
    ['zh', 'reconnectFail', { n: 3 }, '第 3 次重连未成功，持续重试中…'],
    ['en', 'reconnectFail', { n: 12 }, 'Retry #12 failed, still trying…'],
    // Names are put in as they are, whatever they contain.
    ['zh', 'agentJoined', { a: "$& $' {n}" }, "已接入人工客服「$& $' {n}」"],
    ['zh', 'agentJoined', {}, '已接入人工客服「{a}」'],
  ])('%s %s %o → %s', (lang, key, values, text) => {
    expect(translate(lang, key, values)).toBe(text)
  })

  it('has every text in both languages, and different ones', () => {
    const zh = TEXT_TABLES.zh
    const en = TEXT_TABLES.en
    expect(Object.keys(en).sort()).toEqual(Object.keys(zh).sort())
    const same = Object.keys(zh).filter(
      (key) => zh[key as keyof typeof zh] === en[key as keyof typeof en],
    )
    expect(same).toEqual([])
  })
})

describe('initialLang', () => {
  it.each([
    ['en', 'zh-CN', 'en'],
    ['zh', 'en-US', 'zh'],
    ['fr', 'zh-CN', 'fr'],
    [null, 'zh-CN', 'zh'],
    [null, 'zh-Hant-TW', 'zh'],
    [null, 'en-US', 'en'],
    [null, 'ja', 'en'],
    [null, undefined, 'en'],
  ])('stored %s, browser %s → %s', (stored, browser, lang) => {
    expect(initialLang(stored, browser)).toBe(lang)
  })

  it.each([
    ['zh', 'en'],
    ['en', 'zh'],
    ['fr', 'en'],
  ])('the button switches %s to %s', (from, to) => {
    expect(otherLang(from)).toBe(to)
  })
})
