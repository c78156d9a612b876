import { describe, expect, it } from 'vitest'
import { formFromSettings, initialForm, settingPairs, type SettingsForm } from './form'

const valuesOf = (form: SettingsForm) =>
  Object.fromEntries(settingPairs(form).map(({ key, value }) => [key, value]))

describe('settings form', () => {
  it('writes the 21 pairs in the fixed order, every value as text', () => {
    const pairs = settingPairs(initialForm())
    expect(pairs.map((pair) => pair.key)).toEqual([
      'welcome_zh',
      'welcome_en',
      'quick_questions_zh',
      'quick_questions_en',
      'fallback_zh',
      'fallback_en',
      'ai_enabled',
      'widget_width',
      'widget_height',
      'widget_primary_color',
      'widget_position',
      'widget_auto_open',
      'widget_title_zh',
      'widget_title_en',
      'widget_subtitle_zh',
      'widget_subtitle_en',
      'widget_bubble_text_zh',
      'widget_bubble_text_en',
      'widget_quick_limit',
      'widget_quick_label_zh',
      'widget_quick_label_en',
    ])
    expect(pairs.every((pair) => typeof pair.value === 'string')).toBe(true)
    expect(valuesOf(initialForm())).toMatchObject({
      ai_enabled: 'true',
      widget_width: '368',
      widget_height: '520',
      widget_primary_color: '#2563eb',
      widget_position: 'right',
      widget_auto_open: '0',
      widget_quick_limit: '2',
      widget_title_zh: 'Corvana智能客服',
      widget_bubble_text_en: 'Chat with us',
      quick_questions_en: 'Where is your address?\nBusiness hours?\nHow much does it cost?',
    })
  })

  it.each([
    ['AI off', { ai_enabled: false }, { ai_enabled: 'false' }],
    ['an emptied auto-open delay', { widget_auto_open: '' as const }, { widget_auto_open: '0' }],
    ['a width beyond the input limit', { widget_width: 600 }, { widget_width: '600' }],
    ['a quick limit of 4', { widget_quick_limit: 4 }, { widget_quick_limit: '4' }],
  ])('saves %s as typed', (_, change, expected) => {
    expect(valuesOf({ ...initialForm(), ...change })).toMatchObject(expected)
  })

  it('keeps each language in its own key', () => {
    const form = initialForm()
    form.texts.zh.welcome = '您好'
    form.texts.en.welcome = 'Hi'
    expect(valuesOf(form)).toMatchObject({ welcome_zh: '您好', welcome_en: 'Hi' })
  })

  it.each([
    [
      'nothing saved: texts empty, widget defaults, auto-open 0, AI on',
      {},
      { welcome_zh: '', widget_title_en: '', widget_width: '368', widget_height: '520' },
      { widget_primary_color: '#2563eb', widget_position: 'right', widget_quick_limit: '2' },
      { widget_auto_open: '0', ai_enabled: 'true' },
    ],
    [
      'empty texts and nulls fall back for the widget only',
      { widget_primary_color: '', widget_position: '', widget_width: null, widget_auto_open: null },
      { widget_primary_color: '#2563eb', widget_position: 'right', widget_width: '368' },
      { widget_auto_open: '0' },
      {},
    ],
    [
      'saved values win',
      { welcome_en: 'Hey', ai_enabled: false, widget_width: 480, widget_auto_open: 5 },
      { welcome_en: 'Hey', ai_enabled: 'false', widget_width: '480', widget_auto_open: '5' },
      { widget_position: 'right' },
      {},
    ],
    [
      'numbers stored as text are read as numbers',
      { widget_auto_open: '12', widget_quick_limit: '3', widget_position: 'left' },
      { widget_auto_open: '12', widget_quick_limit: '3', widget_position: 'left' },
      {},
      {},
    ],
  ])('loads %s', (_, saved, ...expected) => {
    expect(valuesOf(formFromSettings(saved))).toMatchObject(Object.assign({}, ...expected))
  })
})
