import { withFakeMicrophone } from './fakeMicrophone'
import { test, expect } from './fixtures'

// The visitor's voice input, recorded from Chromium's fake microphone (a beeping tone) and converted
// to WAV by a module that the page loads with the first recording.

test.use(withFakeMicrophone)

test('a recording goes to the speech recogniser, and its failure is told', async ({ page }) => {
  await page.goto('/chat')
  await expect(page.getByRole('log')).toBeVisible()
  const alerts: string[] = []
  page.on('dialog', (dialog) => {
    alerts.push(dialog.message())
    void dialog.accept()
  })

  const mic = page.getByRole('button', { name: '语音输入' })
  await mic.click()
  await expect(mic).toHaveAttribute('aria-pressed', 'true')
  await page.waitForTimeout(1_000)
  const recognition = page.waitForRequest('**/api/voice/asr')
  await mic.click()

  const request = await recognition
  expect(request.method()).toBe('POST')
  expect(await request.headerValue('content-type')).toMatch(/^multipart\/form-data; boundary=/)
  // The reference server has no recogniser configured.
  await expect.poll(() => alerts).toEqual(['语音识别失败：语音识别服务未配置'])
})
