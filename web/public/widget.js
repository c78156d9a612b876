/*
 * Corvana智能客服 - 网站嵌入脚本（访客界面自定义：位置 / 悬浮按钮 logo / 自动弹窗）
 *
 * 用法：
 *   <script src="https://你的域名/widget.js"></script>
 *
 * 可选配置：
 *   <script>
 *     window.CVN_CONFIG = {
 *       chatUrl: "https://你的域名/chat", // 聊天页地址（必填）
 *       accentColor: "#2563eb",           // 主题色（按钮/气泡）
 *       position: "right",                // 悬浮位置，默认 right（right | left）
 *       logo: "🤖",                       // 悬浮按钮 logo（图片 URL 或 emoji/文字）
 *       autoOpen: 2500                    // 自动弹窗延迟（毫秒，0 或省略 = 不自动打开）
 *     };
 *   </script>
 *
 * 后台「系统设置 → 客服窗口设置」保存的窗口宽高、悬浮位置、主题色、自动弹窗、窗口标题、副标题与
 * 气泡文案，由本脚本按 chatUrl 中的 company_id（或 company）自动拉取生效；语言取 chatUrl 的 lang
 * 参数，否则按浏览器语言。CVN_CONFIG 中写明的项优先于后台设置；拉取失败时按上面的默认值显示。
 */
;(() => {
  'use strict'

  if (window.__CVN_LOADED__) return
  window.__CVN_LOADED__ = true

  const DEFAULTS = {
    accentColor: '#2563eb',
    side: 'right',
    logo: '🤖',
    bubbleText: '在线客服',
    width: 400,
    height: 640,
  }
  // A backend that does not answer soon does not hold the widget back any longer.
  const SAVED_SETTINGS_TIMEOUT_MS = 3000
  const FONT =
    'system-ui, -apple-system, "Segoe UI", "PingFang SC", "Microsoft YaHei", sans-serif, ' +
    '"Apple Color Emoji", "Segoe UI Emoji", "Noto Color Emoji"'

  // The configuration may be assigned after this script (the embed snippet does so), so it is read
  // once the document has been parsed.
  if (document.readyState === 'loading') {
    document.addEventListener('DOMContentLoaded', start)
  } else {
    start()
  }

  function start() {
    const config = window.CVN_CONFIG || {}
    const chatUrl = webAddress(config.chatUrl) || `${location.origin}/chat`
    fetchSaved(chatUrl).then((saved) => build(readSettings(config, chatUrl, saved)))
  }

  /**
   * The settings the tenant saved in its console, read from the chat address's own server; null
   * when the address names no company or the request fails.
   */
  function fetchSaved(chatUrl) {
    const url = new URL(chatUrl)
    const company = url.searchParams.get('company') || url.searchParams.get('company_id')
    if (!company || !/^\d+$/.test(company) || typeof fetch !== 'function') {
      return Promise.resolve(null)
    }
    const abort = typeof AbortController === 'function' ? new AbortController() : null
    const timer = setTimeout(() => abort && abort.abort(), SAVED_SETTINGS_TIMEOUT_MS)
    return fetch(`${url.origin}/api/widget/settings?company_id=${company}`, {
      credentials: 'omit',
      signal: abort ? abort.signal : undefined,
    })
      .then((response) => (response.ok ? response.json() : null))
      .then((saved) => (saved && typeof saved === 'object' ? saved : null))
      .catch(() => null)
      .finally(() => clearTimeout(timer))
  }

  function build(settings) {
    const launcher = createLauncher(settings)
    const bubble = settings.showBubble ? createBubble(settings) : null
    const frame = createFrame(settings)
    const close = createClose()
    ;(document.head || document.documentElement).appendChild(createStyle(settings))
    document.body.append(launcher, frame, close)
    if (bubble) document.body.append(bubble)

    let open = false
    const toggle = (wanted) => {
      open = wanted === undefined ? !open : wanted
      const display = open ? 'block' : 'none'
      frame.style.display = display
      close.style.display = display
      if (bubble) bubble.style.display = open ? 'none' : 'block'
      launcher.setAttribute('aria-expanded', String(open))
      if (open) {
        loadChat()
        frame.contentWindow.postMessage({ type: 'cvn-open' }, '*')
      }
    }

    // The chat page loads while the frame is still hidden, so the visitor's session is there
    // before the first click; waiting for the host page's load event keeps the chat from delaying it.
    const loadChat = () => {
      if (!frame.hasAttribute('src')) frame.src = settings.chatUrl
    }
    if (document.readyState === 'complete') loadChat()
    else window.addEventListener('load', loadChat)

    launcher.addEventListener('click', () => toggle())
    launcher.addEventListener('keydown', (event) => {
      if (event.key !== 'Enter' && event.key !== ' ') return
      event.preventDefault()
      toggle()
    })
    if (bubble) bubble.addEventListener('click', () => toggle(true))
    close.addEventListener('click', () => {
      toggle(false)
      launcher.focus()
    })

    if (settings.autoOpen > 0) {
      setTimeout(() => {
        if (!open) toggle(true)
      }, settings.autoOpen)
    }
  }

  /** What the page set in CVN_CONFIG, else what the tenant saved, else the defaults. */
  function readSettings(config, chatUrl, saved) {
    const stored = saved || {}
    const lang = language(new URL(chatUrl).searchParams.get('lang'))
    const own = (key) => config[key] !== undefined && config[key] !== null
    const savedText = (key) => nonEmpty(stored[`${key}_${lang}`])
    const bubbleText = own('bubbleText')
      ? String(config.bubbleText)
      : savedText('widget_bubble_text') || DEFAULTS.bubbleText
    return {
      chatUrl,
      accentColor: own('accentColor')
        ? String(config.accentColor)
        : nonEmpty(stored.widget_primary_color) || DEFAULTS.accentColor,
      side:
        (own('position') ? config.position : stored.widget_position) === 'left' ? 'left' : 'right',
      logo: own('logo') ? String(config.logo) : DEFAULTS.logo,
      autoOpen: own('autoOpen')
        ? parseInt(String(config.autoOpen), 10)
        : Math.round(Number(stored.widget_auto_open) * 1000),
      bubbleText,
      hint: own('bubbleText') ? bubbleText : savedText('widget_subtitle') || bubbleText,
      title: savedText('widget_title') || bubbleText,
      showBubble: saved !== null && !own('bubbleText') && savedText('widget_bubble_text') !== '',
      width: pixels(stored.widget_width, DEFAULTS.width),
      height: pixels(stored.widget_height, DEFAULTS.height),
    }
  }

  /** The chat address's `lang`, else the browser's language: English for "en…", else Chinese. */
  function language(fromAddress) {
    const wanted = fromAddress || navigator.language || ''
    return /^en/i.test(wanted) ? 'en' : 'zh'
  }

  function nonEmpty(value) {
    return value === undefined || value === null ? '' : String(value).trim()
  }

  function pixels(value, fallback) {
    const number = Number(value)
    return Number.isFinite(number) && number > 0 ? Math.round(number) : fallback
  }

  // Only an http(s) address goes into the frame: a javascript: one would run in the host page.
  function webAddress(value) {
    if (typeof value !== 'string' || value === '') return null
    try {
      const url = new URL(value, location.href)
      return url.protocol === 'http:' || url.protocol === 'https:' ? url.href : null
    } catch {
      return null
    }
  }

  // Every rule targets the widget's own ids and starts from `all: initial`: the host page's global
  // rules do not reach the widget, and the widget's rules reach nothing of the host page.
  function createStyle({ side, width, height }) {
    const style = document.createElement('style')
    style.textContent = `
#cvn-launcher {
  all: initial; position: fixed; ${side}: 24px; bottom: 24px; z-index: 99998;
  box-sizing: border-box; display: flex; align-items: center; justify-content: center;
  width: 56px; height: 56px; border-radius: 50%; overflow: hidden;
  color: #fff; font-family: ${FONT}; cursor: pointer; user-select: none;
  box-shadow: 0 6px 20px rgba(37, 99, 235, 0.35); transition: transform 0.2s;
  -webkit-tap-highlight-color: transparent;
}
#cvn-launcher:hover { transform: scale(1.06); }
#cvn-launcher img { all: unset; display: block; width: 100%; height: 100%; object-fit: cover; }
#cvn-launcher span { all: unset; font-size: 24px; line-height: 1; }
#cvn-bubble {
  all: initial; position: fixed; ${side}: 90px; bottom: 38px; z-index: 99998; display: block;
  box-sizing: border-box; max-width: min(220px, calc(100vw - 110px)); padding: 6px 12px;
  overflow: hidden; white-space: nowrap; text-overflow: ellipsis;
  border-radius: 14px; background: #fff; color: #1f2937; font: 13px/16px ${FONT};
  box-shadow: 0 4px 14px rgba(15, 23, 42, 0.15); cursor: pointer;
}
#cvn-frame {
  all: initial; position: fixed; ${side}: 20px; bottom: 88px; z-index: 99999; display: none;
  box-sizing: border-box; width: ${width}px; height: ${height}px;
  max-width: calc(100vw - 40px); max-height: calc(100vh - 110px);
  border: 0; border-radius: 16px; box-shadow: 0 12px 40px rgba(0, 0, 0, 0.18); background: #fff;
}
#cvn-close {
  all: initial; position: fixed; ${side}: 28px; bottom: 96px; z-index: 100000; display: none;
  box-sizing: border-box; width: 26px; height: 26px; padding: 0; border: 0; border-radius: 50%;
  background: #1f2937; color: #fff; font: 13px/26px ${FONT}; text-align: center; cursor: pointer;
}
#cvn-launcher:focus-visible, #cvn-close:focus-visible {
  outline: 3px solid rgba(37, 99, 235, 0.5); outline-offset: 2px;
}
@media (max-width: 480px) {
  #cvn-frame {
    left: 0; right: 0; bottom: 0; width: 100%; height: 100%;
    max-width: none; max-height: none; border-radius: 0;
  }
  #cvn-close { left: auto; right: 12px; bottom: 12px; }
}
@media (prefers-reduced-motion: reduce) {
  #cvn-launcher { transition: none; }
}
`
    return style
  }

  function createLauncher(settings) {
    const launcher = document.createElement('div')
    launcher.id = 'cvn-launcher'
    launcher.title = settings.hint
    launcher.setAttribute('role', 'button')
    launcher.setAttribute('tabindex', '0')
    launcher.setAttribute('aria-label', settings.bubbleText)
    launcher.setAttribute('aria-controls', 'cvn-frame')
    launcher.setAttribute('aria-expanded', 'false')
    // The browser drops a colour it does not understand, which leaves the default in place.
    launcher.style.backgroundColor = DEFAULTS.accentColor
    launcher.style.backgroundColor = settings.accentColor
    launcher.append(createLogo(settings.logo))
    return launcher
  }

  // The saved bubble text beside the launcher; the launcher carries the same text as its name, so
  // screen readers skip this copy.
  function createBubble(settings) {
    const bubble = document.createElement('div')
    bubble.id = 'cvn-bubble'
    bubble.textContent = settings.bubbleText
    bubble.title = settings.hint
    bubble.setAttribute('aria-hidden', 'true')
    return bubble
  }

  function createLogo(logo) {
    if (/^https?:\/\//i.test(logo)) {
      const picture = document.createElement('img')
      picture.src = logo
      picture.alt = '客服'
      return picture
    }
    const text = document.createElement('span')
    text.textContent = logo
    return text
  }

  function createFrame(settings) {
    const frame = document.createElement('iframe')
    frame.id = 'cvn-frame'
    frame.title = settings.title
    frame.setAttribute('allow', 'autoplay; fullscreen')
    return frame
  }

  function createClose() {
    const close = document.createElement('button')
    close.id = 'cvn-close'
    close.type = 'button'
    close.textContent = '✕'
    close.setAttribute('aria-label', '关闭')
    return close
  }
})()
