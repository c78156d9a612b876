// The site widget as a customer's page feels it: the size of widget.js, and how long after the
// host page's own load the launcher is on screen. A small host page is served from its own loopback
// server, once bare and once with the widget, each load in a fresh browser context (nothing cached).
//
//   node bench/widget.mjs BASE_URL [loads]
import { createServer } from 'node:http'
import { brotliCompressSync, gzipSync } from 'node:zlib'
import { chromium } from '@playwright/test'

import launchOptions from '../tests/e2e/chromium.json' with { type: 'json' }

const [base, loadCount = '15'] = process.argv.slice(2)
const loads = Number(loadCount)

const script = Buffer.from(await (await fetch(`${base}/widget.js`)).arrayBuffer())
console.log(
  `widget.js: ${script.length} bytes, gzip ${gzipSync(script, { level: 9 }).length} bytes, ` +
    `brotli ${brotliCompressSync(script).length} bytes`,
)

const hostPage = (widget) => `<!doctype html>
<html lang="zh-CN"><head><meta charset="utf-8"><title>网店</title></head>
<body><h1>网店首页</h1><p>${'商品介绍 '.repeat(200)}</p>
${widget ? `<script>window.CVN_CONFIG = { chatUrl: "${base}/chat" }</script><script src="${base}/widget.js"></script>` : ''}
</body></html>`
const pages = { '/bare.html': hostPage(false), '/widget.html': hostPage(true) }
const site = createServer((request, response) => {
  const html = pages[request.url]
  if (html === undefined) response.writeHead(404).end()
  else response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' }).end(html)
})
await new Promise((resolve) => site.listen(0, '127.0.0.1', resolve))
// Named localhost, the host page is another site than the server's 127.0.0.1, as a customer's is.
const origin = `http://localhost:${site.address().port}`

// Notes, in page time, the first frame drawn with the launcher in the page.
function watchLauncher() {
  new MutationObserver((_changes, observer) => {
    if (!document.getElementById('cvn-launcher')) return
    observer.disconnect()
    requestAnimationFrame(() =>
      requestAnimationFrame(() => Object.assign(window, { launcherShownAt: performance.now() })),
    )
  }).observe(document, { childList: true, subtree: true })
}

async function load(browser, path) {
  const context = await browser.newContext()
  try {
    const page = await context.newPage()
    await page.addInitScript(watchLauncher)
    await page.goto(origin + path, { waitUntil: 'load' })
    if (path === '/widget.html') await page.waitForFunction(() => 'launcherShownAt' in window)
    return await page.evaluate(() => ({
      load: performance.getEntriesByType('navigation')[0].loadEventStart,
      launcher: window.launcherShownAt,
    }))
  } finally {
    await context.close()
  }
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b)
  return sorted[Math.floor(sorted.length / 2)]
}
const ms = (value) => `${value.toFixed(1)} ms`

const browser = await chromium.launch(launchOptions)
try {
  const bare = []
  const withWidget = []
  for (let i = 0; i < loads; i++) {
    bare.push(await load(browser, '/bare.html'))
    withWidget.push(await load(browser, '/widget.html'))
  }
  const hostLoad = median(bare.map((run) => run.load))
  const launcher = median(withWidget.map((run) => run.launcher))
  console.log(`host page alone: load event at ${ms(hostLoad)} (median of ${loads})`)
  console.log(
    `with the widget: launcher on screen at ${ms(launcher)}, load event at ${ms(median(withWidget.map((run) => run.load)))}`,
  )
  console.log(`launcher on screen ${ms(launcher - hostLoad)} after the host page's own load`)
} finally {
  await browser.close()
  site.close()
}
