import { describe, expect, it } from 'vitest'
import { money, orderTagClass, platformLabel, priorityClass, trackRows } from './contextLabels'

describe('source track rows', () => {
  it.each([
    ['nothing', {}, []],
    ['only a UTM medium', { utm_medium: 'cpc' }, []],
    ['UTM medium and campaign', { utm_medium: 'cpc', utm_campaign: 'spring' }, []],
    ['only an address', { ip: '10.0.0.8' }, [['IP', '10.0.0.8']]],
    [
      'a UTM source with a gap before the campaign',
      { utm_source: 'baidu', utm_medium: '', utm_campaign: 'spring' },
      [['UTM', 'baidu / spring']],
    ],
    [
      'everything',
      {
        landing_page: 'https://shop.test/p/1',
        referer: 'https://search.test/?q=x',
        utm_source: 'baidu',
        utm_medium: 'cpc',
        utm_campaign: 'spring',
        ip: '10.0.0.8',
      },
      [
        ['落地页', 'https://shop.test/p/1'],
        ['来源', 'https://search.test/?q=x'],
        ['UTM', 'baidu / cpc / spring'],
        ['IP', '10.0.0.8'],
      ],
    ],
    [
      'a referrer with UTM medium',
      { referer: 'r', utm_medium: 'cpc' },
      [
        ['来源', 'r'],
        ['UTM', 'cpc'],
      ],
    ],
  ])('%s gives %j', (_, track, rows) => {
    expect(trackRows(track).map(({ label, value }) => [label, value])).toEqual(rows)
  })

  it('shows no rows without a track', () => {
    expect(trackRows(null)).toEqual([])
  })
})

describe('chips and amounts', () => {
  it.each([
    ['high', 'prio-high'],
    ['medium', 'prio-medium'],
    ['low', 'prio-low'],
    ['urgent', 'prio-urgent'],
  ])('ticket priority %s has class %s', (priority, cls) => {
    expect(priorityClass(priority)).toBe(cls)
  })

  it.each([
    ['pending_pay', 'tag-waiting'],
    ['paid', 'tag-waiting'],
    ['shipping', 'tag-active'],
    ['delivered', 'tag-active'],
    ['closed', 'tag-closed'],
    ['refunding', 'tag-warn'],
    ['returned', 'tag-active'],
    ['', 'tag-active'],
  ])('order status %j has class %s', (status, cls) => {
    expect(orderTagClass(status)).toBe(cls)
  })

  it.each([
    [199, '¥199.00'],
    [12.5, '¥12.50'],
    [0.1 + 0.2, '¥0.30'],
    [1234.567, '¥1234.57'],
    [0, '¥0.00'],
    [undefined, '¥0.00'],
    [null, '¥0.00'],
  ])('amount %j shows as %s', (amount, shown) => {
    expect(money(amount)).toBe(shown)
  })

  it.each([
    ['taobao', '淘宝/天猫'],
    ['jd', '京东'],
    ['pdd', '拼多多'],
    ['douyin', '抖音'],
    ['mock', '演示'],
    ['shopify', 'shopify'],
  ])('platform %s is labelled %s', (code, label) => {
    expect(platformLabel(code)).toBe(label)
  })
})
