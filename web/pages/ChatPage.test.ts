import { mount, type VueWrapper } from '@vue/test-utils'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { startRecording } from '@/core/recorder'
import { recordingToWav } from '@/core/wav'
import { FakeSocket } from '@/testing/fakeSocket'
import ChatPage from './ChatPage.vue'
import {
  checkSmsCode,
  recognizeSpeech,
  requestSmsCode,
  startSession,
  uploadChatFile,
} from './chat/api'
import { NEW_SESSION } from './chat/testing'

vi.mock('./chat/api', async (importOriginal) => ({
  ...(await importOriginal<typeof import('./chat/api')>()),
  startSession: vi.fn(),
  uploadChatFile: vi.fn(),
  recognizeSpeech: vi.fn(),
  synthesizeSpeech: vi.fn(),
  requestSmsCode: vi.fn(),
  checkSmsCode: vi.fn(),
}))
vi.mock('@/core/recorder', () => ({ startRecording: vi.fn() }))
vi.mock('@/core/wav', () => ({ recordingToWav: vi.fn() }))

const pass = (ms = 0) => vi.advanceTimersByTimeAsync(ms)
/** Waits for a part of the page that is loaded when first shown (the dialogs) to appear. */
const shown = (selector: string) => vi.waitFor(() => wrapper!.get(selector))
let wrapper: VueWrapper | null = null
let alerts: string[] = []

/** Opens the page, with `query` in its address, and connects its channel. */
async function openPage(query = '') {
  window.history.replaceState(null, '', `/chat${query}`)
  wrapper = mount(ChatPage, { attachTo: document.body })
  await pass()
  const socket = FakeSocket.last()
  socket.open()
  await pass()
  const page = wrapper
  const input = () => page.get('.cc-input')
  const button = (text: string) => {
    const found = page.findAll('button').find((b) => b.text() === text)
    if (!found) throw new Error(`no button "${text}"`)
    return found
  }
  const receive = async (frame: object) => {
    FakeSocket.last().receive(frame)
    await pass()
  }
  return { page, socket, input, button, receive }
}

beforeEach(() => {
  vi.useFakeTimers()
  localStorage.clear()
  localStorage.setItem('cvn_lang', 'zh')
  FakeSocket.reset()
  vi.stubGlobal('WebSocket', FakeSocket)
  alerts = []
  vi.spyOn(window, 'alert').mockImplementation((text) => void alerts.push(String(text)))
  vi.mocked(startSession).mockReset().mockResolvedValue(NEW_SESSION)
  for (const fn of [uploadChatFile, recognizeSpeech, requestSmsCode, checkSmsCode]) {
    vi.mocked(fn).mockReset()
  }
})
afterEach(() => {
  wrapper?.unmount()
  wrapper = null
  vi.useRealTimers()
})

describe('messages', () => {
  it('renders every kind of entry, with text escaped and only web links clickable', async () => {
    const { page, receive } = await openPage()
    const say = (frame: object) => receive({ type: 'message', ...frame })
    await say({
      sender: 'ai',
      content: '订单详情见 https://shop.example/o/1 <img src=x onerror=alert(1)>',
    })
    await say({ sender: 'agent', content: '您好，我是小李' })
    await say({
      sender: 'agent',
      content: 'a.pdf',
      media_type: 'file',
      media_url: '/files/a.pdf',
      file_name: 'a.pdf',
    })
    await say({
      sender: 'agent',
      content: '请看附件',
      media_type: 'file',
      media_url: '/files/b.pdf',
      file_name: 'b.pdf',
    })
    await say({
      sender: 'agent',
      content: '活动页',
      media_type: 'link',
      media_url: 'https://shop.example/sale',
      file_name: '618 大促',
    })
    await say({ sender: 'agent', content: '', media_type: 'image', media_url: '/u/p.png' })
    await say({
      sender: 'agent',
      content: 'x',
      media_type: 'link',
      media_url: 'javascript:alert(1)',
    })

    const rows = page.findAll('.mi-row')
    expect(rows.map((r) => r.classes().find((c) => c === 'mi-mine' || c === 'mi-theirs'))).toEqual(
      Array(7).fill('mi-theirs'),
    )
    const bot = rows[0]!
    expect(bot.get('.mi-badge').text()).toBe('AI')
    expect(bot.find('img').exists()).toBe(false)
    expect(bot.get('.mi-text').text()).toContain('<img src=x onerror=alert(1)>')
    expect(bot.get('a.link-inline').attributes()).toMatchObject({
      href: 'https://shop.example/o/1',
      target: '_blank',
      rel: 'noopener noreferrer',
    })
    expect(rows[1]!.get('.mi-badge').text()).toBe('人工')

    const [same, other] = [rows[2]!, rows[3]!]
    expect(same.get('a.mi-file').attributes()).toMatchObject({
      href: '/files/a.pdf',
      download: 'a.pdf',
    })
    expect(same.find('.mi-caption').exists()).toBe(false)
    expect(other.get('.mi-caption').text()).toBe('请看附件')

    const card = rows[4]!.get('a.mi-card')
    expect(card.attributes('href')).toBe('https://shop.example/sale')
    expect(card.get('.mi-card-title').text()).toBe('618 大促')
    expect(rows[4]!.find('.mi-caption').exists()).toBe(false)

    await rows[5]!.get('.mi-image-button').trigger('click')
    await shown('.ip-mask img')
    expect(page.get('.ip-mask img').attributes('src')).toBe('/u/p.png')
    await page.get('.ip-mask').trigger('click')
    expect(page.find('.ip-mask').exists()).toBe(false)

    const hrefs = page.findAll('a').map((a) => a.attributes('href') ?? '')
    expect(hrefs.some((href) => href.toLowerCase().includes('javascript'))).toBe(false)
    expect(rows[6]!.text()).toContain('x')
  })

  it.each([
    ['一二三四五六七八', false],
    ['一二三四五六七八九', true],
  ])('a bot answer "%s" can be read aloud: %s', async (content, speakable) => {
    const { page, receive } = await openPage()
    await receive({ type: 'message', sender: 'ai', content })
    expect(page.find('button[aria-label="语音播报"]').exists()).toBe(speakable)
  })

  it('sends the typed text on releasing Enter, and a quick question on a click', async () => {
    const { page, socket, input, receive } = await openPage()
    await input().setValue('  我要退货  ')
    await input().trigger('keydown', { key: 'Enter' })
    await input().trigger('keyup', { key: 'Enter' })
    expect((input().element as HTMLInputElement).value).toBe('')

    // Enter that ends an input method's composition does not send.
    await input().setValue('tuihuo')
    await input().trigger('keydown', { key: 'Enter', isComposing: true })
    await input().trigger('keyup', { key: 'Enter' })

    await page.findAll('.chat-chip')[1]!.trigger('click')
    expect(socket.sent.filter((f) => f.type !== 'typing')).toEqual([
      { type: 'message', content: '我要退货' },
      { type: 'message', content: '运费多少？' },
    ])
    expect(socket.sentOf('typing').at(-1)).toEqual({ type: 'typing', typing: false })
    expect(page.findAll('.mi-mine .mi-text').map((m) => m.text())).toEqual([
      '我要退货',
      '运费多少？',
    ])

    // An echo of the visitor's own message is not shown again.
    await receive({ type: 'message', sender: 'customer', content: '我要退货', echo: true })
    expect(page.findAll('.mi-mine')).toHaveLength(2)
  })
})

describe('conversation status', () => {
  it('locks the input while queued and shows the agent once one joins', async () => {
    const { page, socket, input, button, receive } = await openPage()
    await button('转人工').trigger('click')
    expect(socket.sentOf('transfer')).toEqual([{ type: 'transfer' }])
    await receive({ type: 'transfer_result', status: 'waiting' })

    expect(button('排队中...').attributes('disabled')).toBeDefined()
    expect(input().attributes('placeholder')).toBe('已排队，人工客服将尽快接入...')
    for (const control of ['.cc-input', '.cc-send', 'button[aria-label="发送文件"]', '.cc-mic']) {
      expect(page.get(control).attributes('disabled'), control).toBeDefined()
    }
    expect(page.find('.chat-quick').exists()).toBe(false)
    expect(page.get('.ch-status').text()).toBe('正在为您接通人工')

    await receive({ type: 'agent_joined', agent: '小李' })
    expect(page.find('.tb-bar').exists()).toBe(false)
    expect(page.get('.ml-agent').text()).toBe('已接入人工客服「小李」')
    expect(page.get('.ch-status').text()).toBe('人工客服在线')
    expect(page.find('.cc-read').exists()).toBe(false)
    await receive({ type: 'read' })
    expect(page.get('.cc-read').text()).toBe('✓ 客服已读')

    await receive({ type: 'agent_ended' })
    expect(button('转人工').attributes('disabled')).toBeUndefined()
  })
})

describe('files', () => {
  function choose(page: VueWrapper, size: number, name = 'a.pdf') {
    const chooser = page.get('input[type="file"]')
    const file = new File(['x'], name, { type: 'application/pdf' })
    Object.defineProperty(file, 'size', { value: size })
    Object.defineProperty(chooser.element, 'files', { value: [file], configurable: true })
    return chooser.trigger('change')
  }

  it.each([
    [52_428_800, true],
    [52_428_801, false],
  ])('a file of %i bytes is uploaded: %s', async (size, uploaded) => {
    vi.mocked(uploadChatFile).mockResolvedValue({ media_type: 'file', url: '/f/1', file_name: '' })
    const { page, socket } = await openPage()
    await choose(page, size)
    await pass()
    expect(uploadChatFile).toHaveBeenCalledTimes(uploaded ? 1 : 0)
    expect(alerts).toEqual(uploaded ? [] : ['文件不能超过 50MB'])
    expect(socket.sentOf('message')).toEqual(
      uploaded
        ? [
            {
              type: 'message',
              content: 'a.pdf',
              media_type: 'file',
              media_url: '/f/1',
              file_name: 'a.pdf',
            },
          ]
        : [],
    )
  })

  it('tells why an upload failed', async () => {
    vi.mocked(uploadChatFile).mockRejectedValue(new Error('文件类型不支持'))
    const { page, socket } = await openPage()
    await choose(page, 10)
    await pass()
    expect(alerts).toEqual(['文件上传失败：文件类型不支持'])
    expect(socket.sentOf('message')).toEqual([])
    expect(page.get('button[aria-label="发送文件"]').attributes('disabled')).toBeUndefined()
  })
})

describe('voice input', () => {
  const recorded = new Blob(['webm'], { type: 'audio/webm' })
  const wav = new Blob(['wav'], { type: 'audio/wav' })

  async function speakAndStop() {
    const harness = await openPage()
    const mic = harness.page.get('.cc-mic')
    await mic.trigger('click')
    await pass()
    await mic.trigger('click')
    await pass()
    return harness
  }

  it('sends the recognised text', async () => {
    vi.mocked(startRecording).mockResolvedValue({ stop: async () => recorded })
    vi.mocked(recordingToWav).mockResolvedValue(wav)
    vi.mocked(recognizeSpeech).mockResolvedValue({ text: '查一下订单' })
    const { socket } = await speakAndStop()
    expect(recordingToWav).toHaveBeenCalledWith(recorded)
    expect(recognizeSpeech).toHaveBeenCalledWith(wav)
    expect(socket.sentOf('message')).toEqual([{ type: 'message', content: '查一下订单' }])
  })

  it('shows "listening" and locks the text field while recording', async () => {
    vi.mocked(startRecording).mockResolvedValue({ stop: async () => recorded })
    const { page, input } = await openPage()
    await page.get('.cc-mic').trigger('click')
    await pass()
    expect(input().attributes('placeholder')).toBe('正在聆听，请说话...')
    expect(input().attributes('disabled')).toBeDefined()
    expect(page.get('.cc-mic').classes()).toContain('cc-recording')
  })

  it.each([
    ['a refused microphone', 'mic', '无法访问麦克风，请检查浏览器权限'],
    ['an undecodable recording', 'decode', '语音识别失败：Unable to decode audio data'],
    ['a failure without a message', 'asr', '语音识别失败：请重试'],
  ])('alerts %s', async (_case, failing, alert) => {
    if (failing === 'mic') vi.mocked(startRecording).mockRejectedValue(new Error('NotAllowedError'))
    else vi.mocked(startRecording).mockResolvedValue({ stop: async () => recorded })
    if (failing === 'decode') {
      vi.mocked(recordingToWav).mockRejectedValue(new Error('Unable to decode audio data'))
    } else vi.mocked(recordingToWav).mockResolvedValue(wav)
    vi.mocked(recognizeSpeech).mockRejectedValue(new Error(''))
    const { socket } = await speakAndStop()
    expect(alerts[0]).toBe(alert)
    expect(socket.sentOf('message')).toEqual([])
  })
})

describe('phone bar', () => {
  async function fill(phone: string, code = '') {
    const harness = await openPage()
    await harness.page.get('input[type="tel"]').setValue(phone)
    await harness.page.get('input[autocomplete="one-time-code"]').setValue(code)
    return harness
  }

  it.each([
    ['13812345678', null],
    ['19912345678', null],
    ['12812345678', '请输入正确的手机号'],
    ['1381234567', '请输入正确的手机号'],
    ['1381234567a', '请输入正确的手机号'],
  ])('asking a code for %s gives error %s', async (phone, error) => {
    vi.mocked(requestSmsCode).mockResolvedValue({})
    const { page, button } = await fill(phone)
    await button('获取验证码').trigger('click')
    await pass()
    expect(page.find('.pb-error').exists() ? page.get('.pb-error').text() : null).toBe(error)
    expect(requestSmsCode).toHaveBeenCalledTimes(error ? 0 : 1)
    if (!error) expect(requestSmsCode).toHaveBeenCalledWith('s-1', phone)
  })

  it('counts 60 s down before another code may be asked', async () => {
    vi.mocked(requestSmsCode).mockResolvedValue({})
    const { page, button } = await fill('13812345678')
    await button('获取验证码').trigger('click')
    await pass()
    expect(page.get('.pb-code-button').text()).toBe('60s后重发')
    expect(page.get('.pb-code-button').attributes('disabled')).toBeDefined()
    await pass(59_000)
    expect(page.get('.pb-code-button').text()).toBe('1s后重发')
    await pass(1000)
    expect(page.get('.pb-code-button').text()).toBe('获取验证码')
  })

  it.each([
    ['12345', '请输入 6 位验证码'],
    ['1234567', '请输入 6 位验证码'],
    ['12a456', '请输入 6 位验证码'],
  ])('refuses the code %s', async (code, error) => {
    const { page, button } = await fill('13812345678', code)
    await button('绑定').trigger('click')
    expect(page.get('.pb-error').text()).toBe(error)
    expect(checkSmsCode).not.toHaveBeenCalled()
  })

  it('binds the number, shows it masked, and forgets it on "更换"', async () => {
    vi.mocked(checkSmsCode).mockResolvedValue({})
    const { page, button } = await fill(' 13812345678 ', '123456')
    await page.get('input[autocomplete="one-time-code"]').trigger('keyup', { key: 'Enter' })
    await pass()
    expect(checkSmsCode).toHaveBeenCalledWith('s-1', '13812345678', '123456')
    expect(localStorage.getItem('customer_phone')).toBe('13812345678')
    expect(page.get('.pb-bar').text()).toContain('已绑定 138****5678')

    await button('更换').trigger('click')
    expect(localStorage.getItem('customer_phone')).toBeNull()
    expect((page.get('input[type="tel"]').element as HTMLInputElement).value).toBe('')
  })

  it('shows the backend message when the code is wrong', async () => {
    vi.mocked(checkSmsCode).mockRejectedValue(new Error('验证码错误'))
    const { page, button } = await fill('13812345678', '000000')
    await button('绑定').trigger('click')
    await pass()
    expect(page.get('.pb-error').text()).toBe('验证码错误')
    expect(localStorage.getItem('customer_phone')).toBeNull()
  })

  it('starts bound when a number is stored, and sends it with the session start', async () => {
    localStorage.setItem('customer_phone', '13912345678')
    const { page } = await openPage()
    expect(page.get('.pb-bar').text()).toContain('139****5678')
    expect(startSession).toHaveBeenCalledWith(
      expect.objectContaining({ customer_phone: '13912345678' }),
    )
  })
})

describe('rating', () => {
  it('opens after the agent ends and sends the stars and note', async () => {
    const { page, socket, button, receive } = await openPage()
    await receive({ type: 'agent_ended' })
    expect(page.find('.rd-card').exists()).toBe(false)
    await pass(400)
    await shown('.rd-title')
    expect(page.get('.rd-title').text()).toBe('本次服务体验如何？')

    await button('提交评价').trigger('click')
    expect(socket.sentOf('rate')).toEqual([])

    await page.findAll('.rd-star')[3]!.trigger('click')
    expect(page.findAll('.rd-star.rd-on')).toHaveLength(4)
    await page.get('.rd-note').setValue('回复很快')
    await button('提交评价').trigger('click')
    expect(socket.sentOf('rate')).toEqual([{ type: 'rate', star: 4, note: '回复很快' }])
    expect(page.get('.rd-note').attributes('maxlength')).toBe('120')

    await receive({ type: 'rate_ok' })
    expect(page.find('.rd-card').exists()).toBe(false)
  })

  it('closes on a click on the mask', async () => {
    const { page, receive } = await openPage()
    await receive({ type: 'agent_ended' })
    await pass(400)
    await shown('.rd-card')
    await page.get('.rd-card').trigger('click')
    expect(page.find('.rd-card').exists()).toBe(true)
    await page.get('.rd-mask').trigger('click')
    expect(page.find('.rd-card').exists()).toBe(false)
  })
})

describe('language', () => {
  it('shows English throughout when English is stored, and switches back', async () => {
    localStorage.setItem('cvn_lang', 'en')
    const { page, input, button, receive } = await openPage()
    expect(page.get('.ch-title').text()).toBe('CorVana Cloud AI Service')
    expect(document.title).toBe('CorVana Cloud AI Service')
    expect(input().attributes('placeholder')).toBe('Type your question')
    expect(page.get('.tb-button').text()).toBe('Agent')
    expect(page.get('.ch-lang').text()).toBe('中文')
    await receive({ type: 'transfer_result', status: 'waiting' })
    expect(page.text()).toContain('We are transferring you to a human agent, please wait...')

    await button('中文').trigger('click')
    await pass()
    expect(localStorage.getItem('cvn_lang')).toBe('zh')
    expect(page.get('.ch-title').text()).toBe('Corvana智能客服')
    expect(page.get('.ch-lang').text()).toBe('EN')
    expect(page.findAll('.mi-notice').map((n) => n.text())).toEqual(['您好，我是智能客服小薇'])
    expect(startSession).toHaveBeenLastCalledWith(expect.objectContaining({ lang: 'zh' }))
  })

  it('takes the title from the address in either language', async () => {
    const { page, button } = await openPage('?title=%E5%95%86%E5%9F%8E%E5%AE%A2%E6%9C%8D')
    expect(page.get('.ch-title').text()).toBe('商城客服')
    await button('EN').trigger('click')
    expect(page.get('.ch-title').text()).toBe('商城客服')
  })
})

describe('connection', () => {
  it('shows the reconnect bar with the attempt count and retries on "立即重试"', async () => {
    const { page, socket, button } = await openPage()
    vi.mocked(startSession).mockRejectedValue(new Error('网络错误'))
    socket.drop()
    await pass()
    expect(page.get('.nb-bar').text()).toContain('连接中断，正在自动重连…')
    await pass(1120) // the first retry, with at most 40 % added at random
    expect(page.get('.nb-bar').text()).toContain('第 1 次重连未成功，持续重试中…')

    vi.mocked(startSession).mockResolvedValue(NEW_SESSION)
    await button('立即重试').trigger('click')
    await pass()
    expect(startSession).toHaveBeenCalledTimes(3)
    FakeSocket.last().open()
    await pass()
    expect(page.find('.nb-bar').exists()).toBe(false)
  })

  it.each([
    ['online', () => window.dispatchEvent(new Event('online'))],
    ['pageshow', () => window.dispatchEvent(new Event('pageshow'))],
    ['visible', () => document.dispatchEvent(new Event('visibilitychange'))],
  ])('reconnects at once when the page is %s again', async (_case, fire) => {
    const { socket } = await openPage()
    fire()
    await pass()
    expect(startSession).toHaveBeenCalledTimes(1) // connected: nothing to do
    socket.drop()
    fire()
    await pass()
    expect(startSession).toHaveBeenCalledTimes(2)
  })

  it('stops everything when the page is left', async () => {
    const { socket } = await openPage()
    wrapper!.unmount()
    wrapper = null
    expect(socket.closedByPage).toBe(true)
    window.dispatchEvent(new Event('online'))
    socket.drop()
    await pass(60_000)
    expect(startSession).toHaveBeenCalledTimes(1)
  })
})

describe('embed instructions', () => {
  it('opens from "?" with snippets for the page\'s own origin, in the page\'s language', async () => {
    const { page, button } = await openPage()
    expect(page.find('[role="dialog"]').exists()).toBe(false)
    await page.get('button[title="接入说明"]').trigger('click')
    await shown('[role="dialog"] pre')
    expect(page.get('[role="dialog"] pre').text()).toContain(
      `chatUrl: "${window.location.origin}/chat",`,
    )
    await button('✕').trigger('click')
    expect(page.find('[role="dialog"]').exists()).toBe(false)

    await button('EN').trigger('click')
    await page.get('button[title="Integration"]').trigger('click')
    await shown('[role="dialog"] h2')
    expect(page.get('[role="dialog"] h2').text()).toBe('Embed the chat into your H5 / web page')
  })
})
