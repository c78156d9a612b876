import { defineConfig } from '@playwright/test'

import chromium from './chromium.json' with { type: 'json' }

// Debian's Chromium, never a downloaded browser (chromium.json: the background-networking flags
// keep it from reaching for hosts this machine cannot reach).
export default defineConfig({
  testDir: '.',
  testMatch: '**/*.e2e.ts',
  outputDir: './results',
  globalSetup: './global-setup.ts',
  timeout: 30_000,
  expect: { timeout: 5_000 },
  workers: 2,
  retries: 0,
  reporter: [['list']],
  use: {
    browserName: 'chromium',
    headless: true,
    locale: 'zh-CN',
    launchOptions: chromium,
    trace: 'retain-on-failure',
  },
})
