import type { FrameLocator, Page } from '@playwright/test'

import { demoTenantId } from './accounts'
import { test, expect } from './fixtures'
import { startHostSite, type HostSite } from './hostSite'

// The site widget on a customer's page: the page comes from a little server of its own, named
// localhost and so another site than corvana-server's 127.0.0.1, and loads widget.js and the chat
// page from corvana-server.

const welcome = '欢迎光临演示企业'

async function askAboutShipping(chat: FrameLocator): Promise<void> {
  const input = chat.getByPlaceholder('请输入您的问题')
  await input.fill('运费多少')
  await input.press('Enter')
  await expect(chat.getByText('订单实付满 99 元包邮')).toBeVisible()
}

// Global rules of the kind real sites carry, and worse. None of them may reach the widget.
const aggressiveCss = `
* { box-sizing: content-box; margin: 6px; padding: 9px; line-height: 3; font-size: 40px; }
html, body { height: 100%; overflow: hidden; }
body { display: grid; place-items: center; color: #b91c1c; font-family: serif; }
div { display: flex; position: relative; width: 50%; border: 3px solid red; }
button { all: unset; width: 200px; }
span { display: none; }
iframe { display: block; width: 10px; height: 10px; border: 9px dashed red; }
img { width: 10px; filter: grayscale(1); }
`

interface HostPage {
  config?: Record<string, unknown>
  /** Where the script element goes; `both` includes the widget twice. */
  include?: 'head' | 'body' | 'both' | 'none'
  css?: string
}

let site: HostSite
let pageCount = 0
test.beforeAll(async () => {
  site = await startHostSite()
})
test.afterAll(async () => {
  await site.close()
})

/** Puts a host page on the foreign site and returns its address. */
function hostPage(widgetUrl: string, { config, include = 'body', css = '' }: HostPage): string {
  const script = `<script src="${widgetUrl}"></script>`
  // `<` escaped, so that a value holding "</script>" stays inside the string.
  const configScript = config
    ? `<script>window.CVN_CONFIG = ${JSON.stringify(config).replaceAll('<', '\\u003c')}</script>`
    : ''
  return site.put(
    `/page-${++pageCount}.html`,
    `<!doctype html>
<html lang="zh-CN">
<head>
<meta charset="utf-8">
<title>一家网店</title>
<style>${css}</style>
${configScript}
${include === 'head' || include === 'both' ? script : ''}
</head>
<body>
<div class="host-banner"><span>店铺公告</span><button class="host-buy">立即购买</button></div>
<p class="host-text">欢迎选购</p>
${include === 'body' || include === 'both' ? script : ''}
</body>
</html>`,
  )
}

interface Placement {
  left: number
  right: number
  top: number
  bottom: number
  width: number
  height: number
}

/** Where an element sits in the window, as offsets from each edge. */
function placement(page: Page, selector: string): Promise<Placement> {
  return page.locator(selector).evaluate((element) => {
    const rect = element.getBoundingClientRect()
    const { clientWidth, clientHeight } = document.documentElement
    return {
      left: Math.round(rect.left),
      right: Math.round(clientWidth - rect.right),
      top: Math.round(rect.top),
      bottom: Math.round(clientHeight - rect.bottom),
      width: Math.round(rect.width),
      height: Math.round(rect.height),
    }
  })
}

function sessionStarts(page: Page): string[] {
  const started: string[] = []
  page.on('request', (request) => {
    if (request.method() === 'POST' && request.url().endsWith('/api/chat/session'))
      started.push(request.url())
  })
  return started
}

test.describe('site widget on a foreign page', () => {
  // Tall enough for the frame's full 640 px.
  test.use({ viewport: { width: 1280, height: 900 } })

  test('included twice on a page with aggressive styles: one launcher that opens and closes the chat', async ({
    page,
    baseURL,
  }) => {
    const config = { chatUrl: `${baseURL}/chat`, accentColor: '#16a34a', bubbleText: '问问我们' }
    const started = sessionStarts(page)
    const session = page.waitForResponse((response) => response.url().endsWith('/api/chat/session'))
    await page.goto(
      hostPage(`${baseURL}/widget.js`, { config, include: 'both', css: aggressiveCss }),
    )

    // The chat page loads and starts the visitor's session while its frame is still hidden.
    expect((await session).ok()).toBe(true)
    await expect(page.locator('#cvn-launcher')).toHaveCount(1)
    await expect(page.locator('#cvn-frame')).toHaveCount(1)
    await expect(page.locator('#cvn-frame')).toBeHidden()
    await expect(page.locator('#cvn-close')).toBeHidden()

    const launcher = page.getByRole('button', { name: '问问我们' })
    await expect(launcher).toHaveAttribute('title', '问问我们')
    await expect(launcher).toHaveText('🤖')
    await expect(launcher).toHaveCSS('background-color', 'rgb(22, 163, 74)')
    await expect(launcher.locator('span')).toHaveCSS('font-size', '24px')
    expect(await placement(page, '#cvn-launcher')).toMatchObject({
      right: 24,
      bottom: 24,
      width: 56,
      height: 56,
    })

    const chat = page.frame({ url: (url) => url.pathname === '/chat' })!
    await chat.evaluate(() => {
      const seen: unknown[] = []
      Object.assign(window, { seenMessages: seen })
      window.addEventListener('message', (event) => seen.push(event.data))
    })

    await launcher.click()
    await expect(page.frameLocator('#cvn-frame').getByText(welcome)).toBeVisible()
    expect(await placement(page, '#cvn-frame')).toMatchObject({
      right: 20,
      bottom: 88,
      width: 400,
      height: 640,
    })
    expect(await placement(page, '#cvn-close')).toMatchObject({
      right: 28,
      bottom: 96,
      width: 26,
      height: 26,
    })
    await expect(page.locator('#cvn-close')).toHaveText('✕')
    await expect
      .poll(() =>
        chat.evaluate(() => (window as unknown as { seenMessages: unknown[] }).seenMessages),
      )
      .toEqual([{ type: 'cvn-open' }])

    await page.getByRole('button', { name: '关闭' }).click()
    await expect(page.locator('#cvn-frame')).toBeHidden()
    await expect(page.locator('#cvn-close')).toBeHidden()
    await launcher.click()
    await expect(page.locator('#cvn-frame')).toBeVisible()
    await launcher.click()
    await expect(page.locator('#cvn-frame')).toBeHidden()
    // The keyboard works the launcher as well.
    await launcher.press('Enter')
    await expect(page.locator('#cvn-frame')).toBeVisible()
    await launcher.press(' ')
    await expect(page.locator('#cvn-frame')).toBeHidden()

    // Still the session that started with the page.
    expect(started).toHaveLength(1)
  })

  test('leaves the host page alone: its styles, its elements and its globals', async ({
    page,
    baseURL,
  }) => {
    const snapshot = () =>
      page.evaluate(() => ({
        styles: [
          'html',
          'body',
          '.host-banner',
          '.host-banner span',
          '.host-buy',
          '.host-text',
        ].map((selector) => {
          const style = getComputedStyle(document.querySelector(selector)!)
          return Object.fromEntries(
            Array.from(style, (name) => [name, style.getPropertyValue(name)]),
          )
        }),
        // Frames show up as numbered properties of the window; they are no globals of a script.
        globals: Object.getOwnPropertyNames(window).filter((name) => !/^\d+$/.test(name)),
      }))
    const config = { chatUrl: `${baseURL}/chat` }

    await page.goto(
      hostPage(`${baseURL}/widget.js`, { config, css: aggressiveCss, include: 'none' }),
    )
    const without = await snapshot()
    await page.goto(hostPage(`${baseURL}/widget.js`, { config, css: aggressiveCss }))
    await page.locator('#cvn-launcher').click()
    await expect(page.frameLocator('#cvn-frame').getByText(welcome)).toBeVisible()
    const withWidget = await snapshot()

    expect(withWidget.styles).toEqual(without.styles)
    expect(withWidget.globals.filter((name) => !without.globals.includes(name))).toEqual([
      '__CVN_LOADED__',
    ])
  })

  for (const [position, side] of [
    [undefined, 'right'],
    ['left', 'left'],
    ['LEFT', 'right'],
    ['center', 'right'],
  ] as const) {
    test(`position ${JSON.stringify(position)} puts launcher, frame and close button on the ${side}`, async ({
      page,
      baseURL,
    }) => {
      const config = { chatUrl: `${baseURL}/chat`, position }
      await page.goto(hostPage(`${baseURL}/widget.js`, { config }))
      expect(await placement(page, '#cvn-launcher')).toMatchObject({ [side]: 24, bottom: 24 })
      await page.locator('#cvn-launcher').click()
      expect(await placement(page, '#cvn-frame')).toMatchObject({ [side]: 20, bottom: 88 })
      expect(await placement(page, '#cvn-close')).toMatchObject({ [side]: 28, bottom: 96 })
    })
  }

  for (const [width, side, full] of [
    [480, 'right', true],
    [480, 'left', true],
    [481, 'right', false],
  ] as const) {
    test(`a ${width} px wide window ${full ? 'gives the frame the whole window' : 'keeps the floating frame'} (${side})`, async ({
      page,
      baseURL,
    }) => {
      await page.setViewportSize({ width, height: 800 })
      const config = { chatUrl: `${baseURL}/chat`, position: side }
      await page.goto(hostPage(`${baseURL}/widget.js`, { config }))
      await page.locator('#cvn-launcher').click()
      await expect(page.frameLocator('#cvn-frame').getByText(welcome)).toBeVisible()
      const frame = await placement(page, '#cvn-frame')
      const close = await placement(page, '#cvn-close')
      if (full) {
        expect(frame).toEqual({ left: 0, right: 0, top: 0, bottom: 0, width, height: 800 })
        expect(close).toMatchObject({ right: 12, bottom: 12 })
        await expect(page.locator('#cvn-frame')).toHaveCSS('border-radius', '0px')
      } else {
        expect(frame).toMatchObject({ [side]: 20, bottom: 88, width: 400, height: 640 })
        expect(close).toMatchObject({ [side]: 28, bottom: 96 })
      }
      // The close button stays usable above the frame.
      await page.locator('#cvn-close').click()
      await expect(page.locator('#cvn-frame')).toBeHidden()
    })
  }

  test('a picture logo, also with its scheme in capitals; anything else is text', async ({
    page,
    baseURL,
  }) => {
    const picture = `${baseURL!.replace('http://', 'HTTP://')}/kefu-qr.jpg`
    await page.goto(hostPage(`${baseURL}/widget.js`, { config: { logo: picture } }))
    const image = page.locator('#cvn-launcher img')
    await expect(image).toHaveAttribute('alt', '客服')
    await expect
      .poll(() => image.evaluate((img: HTMLImageElement) => img.complete && img.naturalWidth))
      .toBeGreaterThan(0)
    expect(await placement(page, '#cvn-launcher img')).toMatchObject({ width: 56, height: 56 })

    await page.goto(hostPage(`${baseURL}/widget.js`, { config: { logo: 'logo.png' } }))
    await expect(page.locator('#cvn-launcher')).toHaveText('logo.png')
    await expect(page.locator('#cvn-launcher img')).toHaveCount(0)
  })

  test('configuration values cannot put markup or script into the host page', async ({
    page,
    baseURL,
  }) => {
    const markup = '<img src=x onerror="window.__pwned=1"><b>客服</b>'
    const config = {
      logo: markup,
      chatUrl: 'javascript:window.__pwned=1',
      accentColor: 'red; } body { display: none } #x {',
      bubbleText: '"><script>window.__pwned=1</script>',
    }
    await page.goto(hostPage(`${baseURL}/widget.js`, { config }))
    const launcher = page.locator('#cvn-launcher')
    await expect(launcher).toHaveText(markup)
    await expect(launcher.locator('img, b')).toHaveCount(0)
    await expect(launcher).toHaveAttribute('title', config.bubbleText)
    await expect(launcher).toHaveCSS('background-color', 'rgb(37, 99, 235)')
    await expect(page.locator('body')).toBeVisible()

    await launcher.click()
    await expect(page.locator('#cvn-frame')).toHaveAttribute('src', `${site.origin}/chat`)
    expect(await page.evaluate(() => 'pwned' in window || '__pwned' in window)).toBe(false)
  })

  test.describe('auto-open', () => {
    // The page's clock stands still from before the page loads; the test moves it.
    const clockStart = Date.parse('2025-03-01T09:00:00+08:00')
    async function loadWithClock(page: Page, url: string): Promise<void> {
      await page.clock.install({ time: clockStart })
      await page.clock.pauseAt(clockStart + 1000)
      await page.goto(url)
      await expect(page.locator('#cvn-launcher')).toBeVisible()
    }

    test('"3000" opens the chat 3 s after the page is ready', async ({ page, baseURL }) => {
      const config = { chatUrl: `${baseURL}/chat`, autoOpen: '3000' }
      await loadWithClock(page, hostPage(`${baseURL}/widget.js`, { config }))
      await page.clock.runFor(2999)
      await expect(page.locator('#cvn-frame')).toBeHidden()
      await page.clock.runFor(1)
      await expect(page.locator('#cvn-frame')).toBeVisible()
    })

    test('leaves a chat open that the visitor opened first', async ({ page, baseURL }) => {
      const config = { chatUrl: `${baseURL}/chat`, autoOpen: 3000 }
      await loadWithClock(page, hostPage(`${baseURL}/widget.js`, { config }))
      await page.locator('#cvn-launcher').click()
      await page.clock.fastForward(5000)
      await expect(page.locator('#cvn-frame')).toBeVisible()
    })

    for (const autoOpen of [0, -1, 'abc']) {
      test(`${JSON.stringify(autoOpen)} never opens the chat by itself`, async ({
        page,
        baseURL,
      }) => {
        const config = { chatUrl: `${baseURL}/chat`, autoOpen }
        await loadWithClock(page, hostPage(`${baseURL}/widget.js`, { config }))
        await page.clock.fastForward(60_000)
        await expect(page.locator('#cvn-frame')).toBeHidden()
      })
    }
  })
})

test.describe('settings the tenant saved in its console', () => {
  test.use({ viewport: { width: 1280, height: 900 } })

  const saved = {
    widget_width: 360,
    widget_height: 560,
    widget_primary_color: '#16a34a',
    widget_position: 'left',
    widget_auto_open: 0,
    widget_title_zh: '小店客服',
    widget_title_en: 'Shop Support',
    widget_subtitle_zh: '工作日 9:00-18:00',
    widget_subtitle_en: 'Weekdays 9 to 6',
    widget_bubble_text_zh: '有问题？问我',
    widget_bubble_text_en: 'Questions? Ask me',
    widget_quick_limit: 2,
    widget_quick_label_zh: '猜您想问',
    widget_quick_label_en: 'You may ask',
  }

  /**
   * Stands in for the backend's saved-settings answer (`answer` null: no answer at all) and
   * records the addresses asked for.
   */
  async function savedSettings(
    page: Page,
    answer: { status: number; body?: object } | null,
  ): Promise<string[]> {
    const asked: string[] = []
    await page.route('**/api/widget/settings?**', (route) => {
      asked.push(route.request().url())
      if (!answer) return route.abort('connectionrefused')
      return route.fulfill({
        status: answer.status,
        headers: { 'Access-Control-Allow-Origin': '*' },
        json: answer.body ?? { detail: '企业不存在' },
      })
    })
    return asked
  }

  for (const { query, locale, texts } of [
    { query: '', locale: 'zh-CN', texts: 'zh' },
    { query: '&lang=en', locale: 'zh-CN', texts: 'en' },
    { query: '', locale: 'en-GB', texts: 'en' },
    { query: '&lang=zh', locale: 'en-US', texts: 'zh' },
  ] as const) {
    test(`colour, side, size and the ${texts} texts reach the widget (chat address "${query}", browser ${locale})`, async ({
      browser,
      baseURL,
      request,
    }) => {
      const context = await browser.newContext({ locale, viewport: { width: 1280, height: 900 } })
      const page = await context.newPage()
      const company = await demoTenantId(request)
      const asked = await savedSettings(page, { status: 200, body: saved })
      const config = { chatUrl: `${baseURL}/chat?company_id=${company}${query}` }
      await page.goto(hostPage(`${baseURL}/widget.js`, { config }))

      const launcher = page.getByRole('button', { name: saved[`widget_bubble_text_${texts}`] })
      await expect(launcher).toHaveCSS('background-color', 'rgb(22, 163, 74)')
      await expect(launcher).toHaveAttribute('title', saved[`widget_subtitle_${texts}`])
      await expect(page.locator('#cvn-bubble')).toHaveText(saved[`widget_bubble_text_${texts}`])
      expect(asked).toEqual([`${baseURL}/api/widget/settings?company_id=${company}`])
      expect(await placement(page, '#cvn-launcher')).toMatchObject({ left: 24, bottom: 24 })

      await launcher.click()
      await expect(page.locator('#cvn-bubble')).toBeHidden()
      await expect(page.locator('#cvn-frame')).toHaveAttribute(
        'title',
        saved[`widget_title_${texts}`],
      )
      expect(await placement(page, '#cvn-frame')).toMatchObject({
        left: 20,
        bottom: 88,
        width: 360,
        height: 560,
      })
      expect(await placement(page, '#cvn-close')).toMatchObject({ left: 28, bottom: 96 })
      await context.close()
    })
  }

  test('a saved size still fits the window, and a narrow window gets the whole-window chat', async ({
    page,
    baseURL,
  }) => {
    await savedSettings(page, {
      status: 200,
      body: { ...saved, widget_width: 520, widget_height: 800 },
    })
    const config = { chatUrl: `${baseURL}/chat?company_id=1` }
    await page.setViewportSize({ width: 1280, height: 700 })
    await page.goto(hostPage(`${baseURL}/widget.js`, { config }))
    await page.locator('#cvn-launcher').click()
    expect(await placement(page, '#cvn-frame')).toMatchObject({ width: 520, height: 590 })

    await page.setViewportSize({ width: 375, height: 700 })
    expect(await placement(page, '#cvn-frame')).toEqual({
      left: 0,
      right: 0,
      top: 0,
      bottom: 0,
      width: 375,
      height: 700,
    })
  })

  test('what the page sets in CVN_CONFIG wins over the saved values', async ({ page, baseURL }) => {
    await savedSettings(page, { status: 200, body: { ...saved, widget_auto_open: 1 } })
    await page.clock.install()
    const config = {
      chatUrl: `${baseURL}/chat?company=1`,
      accentColor: '#dc2626',
      position: 'right',
      bubbleText: '找客服',
      autoOpen: 0,
    }
    await page.goto(hostPage(`${baseURL}/widget.js`, { config }))
    const launcher = page.getByRole('button', { name: '找客服' })
    await expect(launcher).toHaveCSS('background-color', 'rgb(220, 38, 38)')
    await expect(launcher).toHaveAttribute('title', '找客服')
    await expect(page.locator('#cvn-bubble')).toHaveCount(0)
    expect(await placement(page, '#cvn-launcher')).toMatchObject({ right: 24 })
    await page.clock.fastForward(10_000)
    await expect(page.locator('#cvn-frame')).toBeHidden()
    // The saved values the page did not set still apply.
    await launcher.click()
    expect(await placement(page, '#cvn-frame')).toMatchObject({ right: 20, width: 360 })
    await expect(page.locator('#cvn-frame')).toHaveAttribute('title', '小店客服')
  })

  test('a saved auto-open delay counts in seconds', async ({ page, baseURL }) => {
    await savedSettings(page, { status: 200, body: { ...saved, widget_auto_open: 2 } })
    // The page's clock stands still from before the page loads; the test moves it.
    const clockStart = Date.parse('2025-03-01T09:00:00+08:00')
    await page.clock.install({ time: clockStart })
    await page.clock.pauseAt(clockStart + 1000)
    await page.goto(
      hostPage(`${baseURL}/widget.js`, { config: { chatUrl: `${baseURL}/chat?company_id=1` } }),
    )
    await expect(page.locator('#cvn-launcher')).toBeVisible()
    await page.clock.runFor(1999)
    await expect(page.locator('#cvn-frame')).toBeHidden()
    await page.clock.runFor(1)
    await expect(page.locator('#cvn-frame')).toBeVisible()
  })

  for (const [failure, answer] of [
    ['an unknown company (404)', { status: 404 }],
    ['a server error', { status: 500 }],
    ['no answer at all', null],
  ] as const) {
    test(`after ${failure} the widget keeps its defaults`, async ({ page, baseURL }) => {
      const asked = await savedSettings(page, answer)
      await page.goto(
        hostPage(`${baseURL}/widget.js`, { config: { chatUrl: `${baseURL}/chat?company_id=999` } }),
      )
      const launcher = page.getByRole('button', { name: '在线客服' })
      await expect(launcher).toHaveCSS('background-color', 'rgb(37, 99, 235)')
      await expect(launcher).toHaveAttribute('title', '在线客服')
      await expect(page.locator('#cvn-bubble')).toHaveCount(0)
      expect(asked).toHaveLength(1)
      await launcher.click()
      expect(await placement(page, '#cvn-frame')).toMatchObject({
        right: 20,
        width: 400,
        height: 640,
      })
    })
  }

  test('a chat address naming no company asks for no saved settings', async ({ page, baseURL }) => {
    const asked = await savedSettings(page, { status: 200, body: saved })
    await page.goto(hostPage(`${baseURL}/widget.js`, { config: { chatUrl: `${baseURL}/chat` } }))
    await page.locator('#cvn-launcher').click()
    expect(await placement(page, '#cvn-frame')).toMatchObject({ right: 20, width: 400 })
    expect(asked).toEqual([])
  })
})

test.describe('embed instructions', () => {
  const launcherSnippet = (origin: string) =>
    [
      `<script src="${origin}/widget.js"></script>`,
      '<script>',
      '  window.CVN_CONFIG = {',
      `    chatUrl: "${origin}/chat",`,
      '    accentColor: "#4f46e5",',
      '    // 可选：悬浮位置 / logo / 自动弹窗（访客界面自定义）',
      '    position: "right",',
      '    logo: "🤖",',
      '    autoOpen: 0',
      '  };',
      '</script>',
    ].join('\n')
  const frameSnippet = (origin: string) =>
    [
      '<iframe',
      `  src="${origin}/chat?source=h5"`,
      '  style="width:100%;height:100vh;border:0;"></iframe>',
    ].join('\n')
  const exampleSnippet = (origin: string) =>
    [
      `<script src="${origin}/widget.js"></script>`,
      '<script>',
      '  window.CVN_CONFIG = {',
      `    chatUrl: "${origin}/chat?source=h5&bot_id=1&title=商城客服",`,
      '    accentColor: "#4f46e5"',
      '  };',
      '</script>',
    ].join('\n')

  async function openDialog(page: Page) {
    await page.goto('/chat')
    await page.getByRole('button', { name: '接入说明' }).click()
    const dialog = page.getByRole('dialog', { name: '把客服嵌入你的 H5 / 网页' })
    await expect(dialog).toBeVisible()
    return dialog
  }

  test("shows each snippet for the chat page's own origin", async ({ page, baseURL }) => {
    const dialog = await openDialog(page)
    const code = dialog.getByRole('tabpanel').locator('pre')
    await expect(code).toHaveText(launcherSnippet(baseURL!), { useInnerText: true })
    await dialog.getByRole('tab', { name: '全屏内嵌' }).click()
    await expect(code).toHaveText(frameSnippet(baseURL!), { useInnerText: true })
    await dialog.getByRole('tab', { name: '参数说明' }).click()
    await expect(code).toHaveText(exampleSnippet(baseURL!), { useInnerText: true })

    await page.mouse.click(5, 5)
    await expect(dialog).toBeHidden()
  })

  test('copied snippets, pasted into new pages, bring up the chat', async ({
    page,
    context,
    baseURL,
  }) => {
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: baseURL })
    const dialog = await openDialog(page)
    const copied = async () => {
      await dialog.getByRole('button', { name: '复制代码' }).click()
      await expect(dialog.getByRole('button', { name: '已复制 ✓' })).toBeVisible()
      return page.evaluate(() => navigator.clipboard.readText())
    }
    const launcher = await copied()
    await dialog.getByRole('tab', { name: '全屏内嵌' }).click()
    const frame = await copied()
    expect(launcher).toBe(launcherSnippet(baseURL!))
    expect(frame).toBe(frameSnippet(baseURL!))

    const pasted = (snippet: string) =>
      `<!doctype html><html><head><meta charset="utf-8"><title>新页面</title></head>` +
      `<body><h1>新页面</h1>\n${snippet}\n</body></html>`
    await page.goto(site.put('/pasted-launcher.html', pasted(launcher)))
    await expect(page.locator('#cvn-launcher')).toHaveCSS('background-color', 'rgb(79, 70, 229)')
    expect(await placement(page, '#cvn-launcher')).toMatchObject({ right: 24, bottom: 24 })
    await page.getByRole('button', { name: '在线客服' }).click()
    await askAboutShipping(page.frameLocator('#cvn-frame'))

    await page.goto(site.put('/pasted-frame.html', pasted(frame)))
    await askAboutShipping(page.frameLocator('iframe'))
  })

  for (const [refusal, script] of [
    [
      'a refused clipboard write',
      () => {
        navigator.clipboard.writeText = () =>
          Promise.reject(new DOMException('Write permission denied.', 'NotAllowedError'))
      },
    ],
    [
      'no Clipboard API, as on plain http',
      () => {
        Object.defineProperty(Navigator.prototype, 'clipboard', { get: () => undefined })
      },
    ],
  ] as const) {
    test(`copies through the text area after ${refusal}`, async ({ page, baseURL }) => {
      await page.addInitScript(script)
      // What the page's copy command put on the clipboard.
      await page.addInitScript(() => {
        const copies: string[] = []
        Object.assign(window, { copies })
        document.addEventListener('copy', (event) => {
          const area = event.target as HTMLTextAreaElement
          copies.push(area.value.slice(area.selectionStart, area.selectionEnd))
        })
      })
      const dialog = await openDialog(page)
      await dialog.getByRole('button', { name: '复制代码' }).click()
      await expect(dialog.getByRole('button', { name: '已复制 ✓' })).toBeVisible()
      expect(await page.evaluate(() => (window as unknown as { copies: string[] }).copies)).toEqual(
        [launcherSnippet(baseURL!)],
      )
      await expect(page.locator('textarea')).toHaveCount(0)
      await expect(dialog.getByRole('button', { name: '复制代码' })).toBeVisible()
    })
  }
})
