import { servedVisitor } from './desk'
import { withFakeMicrophone } from './fakeMicrophone'
import { test, expect } from './fixtures'

// A voice message from the agent's desk, recorded from Chromium's fake microphone (a beeping
// tone), converted in the page and played on the visitor's side.

test.use(withFakeMicrophone)

test('a recorded voice message reaches the visitor as playable 16 kHz WAV audio', async ({
  page: desk,
  browser,
  baseURL,
  request,
}, testInfo) => {
  test.setTimeout(60_000)
  const visitor = await servedVisitor(desk, browser, baseURL!, request, '语音测试访客')
  await desk.getByRole('button', { name: '接入会话' }).click()
  const chat = visitor.getByRole('log')
  await expect(chat.getByText('已接入人工客服', { exact: false })).toBeVisible()

  await desk.getByRole('button', { name: '发送语音消息' }).click()
  const stop = desk.getByRole('button', { name: '停止录音' })
  await expect(stop).toHaveText('⏹ 2s', { timeout: 4_000 })
  await desk.locator('footer.cp').screenshot({ path: testInfo.outputPath('recording.png') })
  await stop.click()
  await expect(desk.getByRole('button', { name: '发送语音消息' })).toHaveText('🎤')

  // The caption counts the seconds until the recorder has stopped, so it may say more than 2.
  const caption = desk.getByRole('region', { name: '会话' }).getByText(/^0:\d\d$/)
  await expect(caption).toBeVisible()
  const seconds = Number((await caption.textContent())!.slice(2))
  expect(seconds).toBeGreaterThanOrEqual(2)
  const audio = chat.locator('audio')
  await expect(audio).toHaveCount(1)
  await expect
    .poll(() => audio.evaluate((element: HTMLAudioElement) => element.duration), {
      timeout: 10_000,
    })
    .toBeGreaterThan(1.5)

  // What was stored: a 16 kHz mono 16-bit PCM WAV file with its data length in the header.
  const wav = await (await request.get((await audio.getAttribute('src'))!)).body()
  expect(wav.toString('ascii', 0, 4) + wav.toString('ascii', 8, 12)).toBe('RIFFWAVE')
  expect([wav.readUInt16LE(20), wav.readUInt16LE(22), wav.readUInt32LE(24)]).toEqual([1, 1, 16_000])
  expect([wav.readUInt16LE(34), wav.readUInt32LE(40)]).toEqual([16, wav.length - 44])
  // 32,000 bytes a second: as long as the caption says, give or take the ticks around the edges.
  expect(Math.abs((wav.length - 44) / 32_000 - seconds)).toBeLessThan(1.5)
  await visitor.context().close()
})
