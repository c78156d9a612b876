import { defineComponent, h } from 'vue'
import { flushPromises, mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { ApiError } from '@/core/api'
import { canRecord, startRecording } from '@/core/recorder'
import { recordingToWav } from '@/core/wav'
import { deferred } from '@/testing/deferred'
import ComposerTools from './ComposerTools.vue'
import { answerWith, mockedApi as api, session } from './testing'
import { provideWorkbench, useWorkbench, type Workbench } from './useWorkbench'

vi.mock('./api')
vi.mock('@/core/recorder', () => ({ canRecord: vi.fn(), startRecording: vi.fn() }))
vi.mock('@/core/wav', () => ({ recordingToWav: vi.fn() }))

const MEDIA_FAILED = '媒体消息发送失败，请确认会话仍为“进行中”后重试'
const TOOLS = ['发送链接', '表情', '图片', '视频', '音频', '文件/文档', '发送语音消息']

let wrapper: VueWrapper | null = null
let alerts: string[] = []

/** The tool row of a workbench whose open session has `status`. */
async function mountTools(status = 'active') {
  const record = session('s1', status)
  answerWith([record])
  let wb!: Workbench
  const Host = defineComponent({
    setup() {
      wb = useWorkbench()
      provideWorkbench(wb)
      return () => h(ComposerTools)
    },
  })
  wrapper = mount(Host, { attachTo: document.body })
  await wb.open(record)
  await flushPromises()
  const page = wrapper
  const tool = (label: string) => page.get(`button[aria-label="${label}"]`)
  /** What the agent sees of the conversation: the messages without their page keys. */
  const shown = () =>
    wb.messages.value.map((message) =>
      Object.fromEntries(Object.entries(message).filter(([name]) => name !== 'key')),
    )
  async function choose(file: File) {
    const input = page.get<HTMLInputElement>('input[type=file]')
    Object.defineProperty(input.element, 'files', { value: [file], configurable: true })
    await input.trigger('change')
    await flushPromises()
  }
  return { wb, page, tool, shown, choose }
}

/** A file that claims `size` bytes without holding them. */
function fileOfSize(size: number, name = 'report.pdf'): File {
  const file = new File(['x'], name)
  Object.defineProperty(file, 'size', { value: size })
  return file
}

beforeEach(() => {
  for (const fn of [canRecord, startRecording, recordingToWav]) vi.mocked(fn).mockReset()
  alerts = []
  vi.spyOn(window, 'alert').mockImplementation((text) => void alerts.push(String(text)))
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  vi.useRealTimers()
})

describe('the tool row', () => {
  it.each([
    ['active', false],
    ['waiting', true],
    ['closed', true],
  ])('for a session that is %s: every tool disabled = %s', async (status, disabled) => {
    const { tool } = await mountTools(status)
    expect(TOOLS.map((label) => tool(label).attributes('disabled') !== undefined)).toEqual(
      TOOLS.map(() => disabled),
    )
  })

  it('closes its panels when the session stops being active', async () => {
    const { wb, page, tool } = await mountTools()
    await tool('发送链接').trigger('click')
    await tool('表情').trigger('click')
    expect(page.find('form[aria-label="发送链接"]').exists()).toBe(true)
    expect(page.find('[role=group][aria-label="表情"]').exists()).toBe(true)
    api.fetchHistory.mockResolvedValueOnce({ session: session('s1', 'closed'), messages: [] })
    await wb.open(session('s1', 'closed'))
    await flushPromises()
    expect(page.find('form').exists()).toBe(false)
    expect(page.find('[role=group]').exists()).toBe(false)
  })
})

describe('emoji', () => {
  const ORDER =
    '😀 😁 😂 🤣 😊 😍 🥰 😘 😉 🙂 😎 🤗 😇 🥳 😅 😆 😌 😋 🤔 😴 👍 👎 👏 🙏 💪 🤝 ✌️ 🤞 ❤️ 💔 💖 ✨ ' +
    '🎉 🎊 🔥 💯 👀 💬 😢 😭 😡 🤯 😱 🤫 😷 🤒 🤓 👋 🤙 🙌 👌 💡 ⭐ 🌈 🍀 🎁 📌 🚀 🛎️ ✅ ❌ ⏰ 💎 📞 📱 ' +
    '💻 🔧 📊 📈'

  it('shows all 69 in order; a click adds one to the end of the reply and closes the panel', async () => {
    const { wb, page, tool } = await mountTools()
    await tool('表情').trigger('click')
    expect(tool('表情').classes()).toContain('on')
    const buttons = page.findAll('[aria-label="表情"][role=group] button')
    expect(buttons.map((b) => b.text())).toEqual(ORDER.split(' '))
    expect(buttons).toHaveLength(69)

    wb.draft.value = '好的'
    await buttons.find((b) => b.text() === '✌️')!.trigger('click')
    expect(wb.draft.value).toBe('好的✌️')
    expect(page.find('[role=group][aria-label="表情"]').exists()).toBe(false)
    expect(tool('表情').classes()).not.toContain('on')
  })
})

describe('links', () => {
  it.each([
    ['no title', '', ' https://shop.example/item/7 ', '链接', 'https://shop.example/item/7'],
    ['a title', '  春季新品 ', 'https://shop.example/new', '春季新品', '春季新品'],
    ['an address that is not checked', '', 'www.example.com', '链接', 'www.example.com'],
  ])('with %s', async (_case, title, address, caption, fileName) => {
    const { page, tool, shown } = await mountTools()
    await tool('发送链接').trigger('click')
    const send = page.findAll('form button').find((b) => b.text() === '发送')!
    await page.get('input[aria-label="链接标题"]').setValue(title)
    await page.get('input[aria-label="链接地址"]').setValue('   ')
    expect(send.attributes('disabled')).toBeDefined()
    await page.get('input[aria-label="链接地址"]').setValue(address)
    await send.trigger('click')
    await flushPromises()

    const url = address.trim()
    expect(api.sendAgentMessage).toHaveBeenCalledExactlyOnceWith({
      session_id: 's1',
      content: caption,
      media_type: 'link',
      media_url: url,
      file_name: fileName,
      file_size: 0,
    })
    expect(shown()).toEqual([
      {
        sender: 'agent',
        content: caption,
        media_type: 'link',
        media_url: url,
        file_name: fileName,
      },
    ])
    // Sent, cleared and closed: opened again, the panel is empty.
    expect(page.find('form').exists()).toBe(false)
    await tool('发送链接').trigger('click')
    expect(page.get<HTMLInputElement>('input[aria-label="链接地址"]').element.value).toBe('')
    expect(page.get<HTMLInputElement>('input[aria-label="链接标题"]').element.value).toBe('')
  })

  it('"取消" closes the panel without sending', async () => {
    const { page, tool } = await mountTools()
    await tool('发送链接').trigger('click')
    await page
      .findAll('form button')
      .find((b) => b.text() === '取消')!
      .trigger('click')
    expect(page.find('form').exists()).toBe(false)
    expect(api.sendAgentMessage).not.toHaveBeenCalled()
  })
})

describe('files', () => {
  it.each([
    ['exactly 50 MiB', 52_428_800, true],
    ['one byte more', 52_428_801, false],
  ])('%s: uploaded = %s', async (_case, size, uploaded) => {
    const { choose } = await mountTools()
    api.uploadChatFile.mockResolvedValue({
      media_type: 'file',
      url: '/api/chat/files/a',
      file_name: 'a',
    })
    await choose(fileOfSize(size))
    expect(api.uploadChatFile).toHaveBeenCalledTimes(uploaded ? 1 : 0)
    expect(api.sendAgentMessage).toHaveBeenCalledTimes(uploaded ? 1 : 0)
    expect(alerts).toEqual(uploaded ? [] : ['文件不能超过 50MB'])
  })

  it.each([
    ['the size the upload reports', 1234, 1234],
    ["the file's own size when the upload reports none", undefined, 5000],
  ])('sends the kind and name the upload reports, with %s', async (_case, reported, size) => {
    const { choose, shown, page } = await mountTools()
    api.uploadChatFile.mockResolvedValue({
      media_type: 'image',
      url: '/api/chat/files/k3.png',
      file_name: '门店.png',
      size: reported,
    })
    const file = fileOfSize(5000, '门店.png')
    await choose(file)
    expect(api.uploadChatFile).toHaveBeenCalledExactlyOnceWith(file)
    expect(api.sendAgentMessage).toHaveBeenCalledExactlyOnceWith({
      session_id: 's1',
      content: '',
      media_type: 'image',
      media_url: '/api/chat/files/k3.png',
      file_name: '门店.png',
      file_size: size,
    })
    expect(shown()).toEqual([
      {
        sender: 'agent',
        content: '',
        media_type: 'image',
        media_url: '/api/chat/files/k3.png',
        file_name: '门店.png',
      },
    ])
    expect(page.get<HTMLInputElement>('input[type=file]').element.value).toBe('')
  })

  it('sends the same file twice when it is chosen twice', async () => {
    const { choose, shown } = await mountTools()
    api.uploadChatFile.mockResolvedValue({
      media_type: 'file',
      url: '/api/chat/files/b',
      file_name: 'b.pdf',
    })
    const file = fileOfSize(10, 'b.pdf')
    await choose(file)
    await choose(file)
    expect(api.uploadChatFile).toHaveBeenCalledTimes(2)
    expect(api.sendAgentMessage).toHaveBeenCalledTimes(2)
    expect(shown()).toHaveLength(2)
  })

  it('shows the local copy at once and takes it back when the backend refuses it', async () => {
    const { choose, shown } = await mountTools()
    api.uploadChatFile.mockResolvedValue({
      media_type: 'file',
      url: '/api/chat/files/c',
      file_name: 'c.zip',
    })
    const refusal = deferred<unknown>()
    api.sendAgentMessage.mockReturnValue(refusal.promise)
    await choose(fileOfSize(10, 'c.zip'))
    expect(shown().map((m) => m.file_name)).toEqual(['c.zip'])
    refusal.reject(new ApiError('会话已结束', 400))
    await flushPromises()
    expect(shown()).toEqual([])
    expect(alerts).toEqual([MEDIA_FAILED])
    expect(api.uploadChatFile).toHaveBeenCalledTimes(1)
  })

  it('reports a failed upload and sends nothing', async () => {
    const { choose, shown } = await mountTools()
    api.uploadChatFile.mockRejectedValue(new ApiError('文件类型不支持', 400))
    await choose(fileOfSize(10))
    expect(alerts).toEqual(['上传失败：文件类型不支持'])
    expect(api.sendAgentMessage).not.toHaveBeenCalled()
    expect(shown()).toEqual([])
  })

  it('opens the same chooser from each of the four file buttons', async () => {
    const { page, tool } = await mountTools()
    const click = vi.spyOn(page.get<HTMLInputElement>('input[type=file]').element, 'click')
    for (const label of ['图片', '视频', '音频', '文件/文档']) await tool(label).trigger('click')
    expect(click).toHaveBeenCalledTimes(4)
    expect(page.get('input[type=file]').attributes('accept')).toBeUndefined()
  })
})

describe('voice messages', () => {
  const recorded = new Blob(['webm'], { type: 'audio/webm' })
  const wav = new Blob([new Uint8Array(44 + 160_000)], { type: 'audio/wav' })

  beforeEach(() => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'Date'] })
    vi.setSystemTime(1_765_800_000_000)
    vi.mocked(canRecord).mockReturnValue(true)
    vi.mocked(recordingToWav).mockResolvedValue(wav)
  })

  async function record(seconds: number, blob = recorded) {
    const harness = await mountTools()
    const stop = vi.fn(async () => blob)
    vi.mocked(startRecording).mockResolvedValue({ stop })
    await harness.tool('发送语音消息').trigger('click')
    await flushPromises()
    await vi.advanceTimersByTimeAsync(seconds * 1000)
    return { ...harness, stop }
  }

  it('counts the seconds while recording and sends a 16 kHz WAV captioned with its length', async () => {
    const { tool, shown, stop } = await record(5)
    expect(tool('停止录音').text()).toBe('⏹ 5s')
    expect(tool('停止录音').classes()).toContain('recording')
    api.uploadChatFile.mockResolvedValue({
      media_type: 'audio',
      url: '/api/chat/files/v1.wav',
      file_name: '语音_1765800005000.wav',
    })
    await tool('停止录音').trigger('click')
    expect(tool('发送语音消息').text()).toBe('🎤')
    await flushPromises()

    expect(stop).toHaveBeenCalledOnce()
    expect(recordingToWav).toHaveBeenCalledWith(recorded)
    expect(api.uploadChatFile).toHaveBeenCalledExactlyOnceWith(wav, '语音_1765800005000.wav')
    expect(api.sendAgentMessage).toHaveBeenCalledExactlyOnceWith({
      session_id: 's1',
      content: '0:05',
      media_type: 'audio',
      media_url: '/api/chat/files/v1.wav',
      file_name: '语音_1765800005000.wav',
      file_size: 160_044,
    })
    expect(shown()).toEqual([
      {
        sender: 'agent',
        content: '0:05',
        media_type: 'audio',
        media_url: '/api/chat/files/v1.wav',
        file_name: '语音_1765800005000.wav',
      },
    ])
  })

  it('sends nothing for a recording without data', async () => {
    const { tool } = await record(2, new Blob([], { type: 'audio/webm' }))
    await tool('停止录音').trigger('click')
    await flushPromises()
    expect(recordingToWav).not.toHaveBeenCalled()
    expect(api.uploadChatFile).not.toHaveBeenCalled()
    expect(api.sendAgentMessage).not.toHaveBeenCalled()
    await tool('发送语音消息').trigger('click')
    await flushPromises()
    expect(tool('停止录音').text()).toBe('⏹ 0s')
  })

  it.each([
    ['the conversion fails', new DOMException('', 'EncodingError'), 'convert', '上传失败：'],
    ['the upload fails', new ApiError('上传太频繁', 429), 'upload', '上传失败：上传太频繁'],
  ])('reports it when %s', async (_case, error, where, alert) => {
    const { tool, shown } = await record(3)
    if (where === 'convert') vi.mocked(recordingToWav).mockRejectedValue(error)
    else api.uploadChatFile.mockRejectedValue(error)
    await tool('停止录音').trigger('click')
    await flushPromises()
    expect(alerts).toEqual([alert])
    expect(api.sendAgentMessage).not.toHaveBeenCalled()
    expect(shown()).toEqual([])
  })

  it.each([
    ['no recording in this browser', false, null, '当前浏览器不支持录音'],
    [
      'a refused microphone',
      true,
      new DOMException('Permission denied', 'NotAllowedError'),
      '无法访问麦克风：Permission denied',
    ],
  ])('alerts for %s and records nothing', async (_case, capable, refusal, alert) => {
    const { tool } = await mountTools()
    vi.mocked(canRecord).mockReturnValue(capable)
    vi.mocked(startRecording).mockRejectedValue(refusal)
    await tool('发送语音消息').trigger('click')
    await flushPromises()
    expect(alerts).toEqual([alert])
    expect(startRecording).toHaveBeenCalledTimes(capable ? 1 : 0)
    expect(tool('发送语音消息').text()).toBe('🎤')
  })
})
