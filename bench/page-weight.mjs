// Loads each page in headless Chromium and sums the encoded bytes received until the page is
// interactive (load event plus network idle, so lazily loaded page modules count).
import { chromium } from '@playwright/test'

import launchOptions from '../tests/e2e/chromium.json' with { type: 'json' }
import { reportFigure } from './figures.mjs'

const [base, ...paths] = process.argv.slice(2)
const browser = await chromium.launch(launchOptions)
try {
  for (const path of paths) {
    const context = await browser.newContext()
    const page = await context.newPage()
    const responses = []
    page.on('response', (response) => responses.push(response))
    await page.goto(base + path, { waitUntil: 'networkidle' })
    let bytes = 0
    for (const response of responses) {
      const sizes = await response.request().sizes()
      bytes += sizes.responseBodySize + sizes.responseHeadersSize
    }
    console.log(`${path}: ${bytes} bytes in ${responses.length} responses`)
    if (path === '/chat') reportFigure('visitor-page-bytes', bytes)
    await context.close()
  }
} finally {
  await browser.close()
}
