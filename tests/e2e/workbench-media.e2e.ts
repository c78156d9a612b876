import type { Page } from '@playwright/test'

import { servedVisitor } from './desk'
import { test, expect } from './fixtures'

// The agent's tool row through the real server: what the agent sends with it reaches the visitor's
// chat page and shows there as what it is.

/** A small PNG, 40 by 24 pixels of the accent gradient. */
const PICTURE = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAACgAAAAYEAIAAABXdvTUAAAAcElEQVRYw+2YwQ0AIQgE4XK1+fV9diL92gI8uS40YdwK2MxoFO29' +
    'tbUEk/eJNP1Oj7G1sJiM02PsLOxpQiOsKMLBIzxhhZOmtLCUVr+ES4d4S1+lSweotN+nZekAv4eRk7cAYBVOmNIutJ0WjTDsDP9k' +
    'OTikto5VtAAAAABJRU5ErkJggg==',
  'base64',
)

/** Clicks one of the file tools and chooses `file` in the chooser it opens. */
async function sendFile(
  desk: Page,
  tool: string,
  file: { name: string; mimeType: string; buffer: Buffer },
) {
  const chooser = desk.waitForEvent('filechooser')
  await desk.getByRole('button', { name: tool, exact: true }).click()
  await (await chooser).setFiles(file)
}

test('an agent sends a picture, a file, a link and an emoji, and the visitor sees each', async ({
  page: desk,
  browser,
  baseURL,
  request,
}, testInfo) => {
  test.setTimeout(60_000)
  const visitor = await servedVisitor(desk, browser, baseURL!, request, '媒体测试访客')

  // Nothing can be sent to a queued visitor.
  const tools = desk.getByRole('toolbar', { name: '工具栏' }).getByRole('button')
  await expect(tools).toHaveCount(7)
  for (const tool of await tools.all()) await expect(tool).toBeDisabled()

  await desk.getByRole('button', { name: '接入会话' }).click()
  const chat = visitor.getByRole('log')
  await expect(chat.getByText('已接入人工客服', { exact: false })).toBeVisible()
  for (const tool of await tools.all()) await expect(tool).toBeEnabled()

  // A picture: the visitor's page loads and shows it.
  await sendFile(desk, '图片', { name: '门店.png', mimeType: 'image/png', buffer: PICTURE })
  const picture = chat.getByRole('img', { name: '门店.png' })
  await expect(picture).toBeVisible()
  await expect.poll(() => picture.evaluate((img: HTMLImageElement) => img.naturalWidth)).toBe(40)

  // Any other file: a download link under its name, holding what was sent.
  const quote = 'SKU-7 x 3\n'
  await sendFile(desk, '文件/文档', {
    name: '报价单.txt',
    mimeType: 'text/plain',
    buffer: Buffer.from(quote),
  })
  const download = chat.getByRole('link', { name: '报价单.txt' })
  await expect(download).toHaveAttribute('download', '报价单.txt')
  const fileAnswer = await request.get((await download.getAttribute('href'))!)
  expect(await fileAnswer.text()).toBe(quote)

  // A link card with its title; the panel, filled in, as the agent sees it.
  await desk.getByRole('button', { name: '发送链接' }).click()
  await desk.getByPlaceholder('标题（可选）').fill('春季新品')
  await desk.getByPlaceholder('https://…').fill('https://shop.example/spring')
  await desk.locator('footer.cp').screenshot({ path: testInfo.outputPath('link-panel.png') })
  await desk.getByRole('form', { name: '发送链接' }).getByRole('button', { name: '发送' }).click()
  const card = chat.getByRole('link', { name: /春季新品/ })
  await expect(card).toHaveAttribute('href', 'https://shop.example/spring')
  await expect(card).toContainText('https://shop.example/spring')

  // An emoji goes into the reply and out with it.
  await desk.getByRole('button', { name: '表情' }).click()
  await desk.locator('footer.cp').screenshot({ path: testInfo.outputPath('emoji-panel.png') })
  await desk.getByRole('group', { name: '表情' }).getByRole('button', { name: '👍' }).click()
  const reply = desk.getByPlaceholder('回复客户（Enter 发送）')
  await expect(reply).toHaveValue('👍')
  await reply.press('Enter')
  await expect(chat.getByText('👍', { exact: true })).toBeVisible()

  // The desk shows all four as sent.
  const conversation = desk.getByRole('region', { name: '会话' })
  await expect(conversation.getByRole('img', { name: '门店.png' })).toBeVisible()
  await expect(conversation.getByRole('link', { name: '报价单.txt' })).toBeVisible()
  await expect(conversation.getByRole('link', { name: /春季新品/ })).toBeVisible()
  await visitor.context().close()
})
