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
 */
;(() => {
  'use strict'

  if (window.__CVN_LOADED__) return
  window.__CVN_LOADED__ = true

  const DEFAULT_ACCENT = '#2563eb'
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
    const settings = readSettings(window.CVN_CONFIG || {})
    const launcher = createLauncher(settings)
    const frame = createFrame(settings)
    const close = createClose()
    ;(document.head || document.documentElement).appendChild(createStyle(settings.side))
    document.body.append(launcher, frame, close)

    let open = false
    const toggle = (wanted) => {
      open = wanted === undefined ? !open : wanted
      const display = open ? 'block' : 'none'
      frame.style.display = display
      close.style.display = display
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

  function readSettings(config) {
    return {
      chatUrl: webAddress(config.chatUrl) || `${location.origin}/chat`,
      accentColor: textOr(config.accentColor, DEFAULT_ACCENT),
      side: config.position === 'left' ? 'left' : 'right',
      logo: textOr(config.logo, '🤖'),
      autoOpen: parseInt(String(config.autoOpen), 10),
      bubbleText: textOr(config.bubbleText, '在线客服'),
    }
  }

  function textOr(value, fallback) {
    return value === undefined || value === null ? fallback : String(value)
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
  function createStyle(side) {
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
#cvn-frame {
  all: initial; position: fixed; ${side}: 20px; bottom: 88px; z-index: 99999; display: none;
  box-sizing: border-box; width: 400px; height: 640px;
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
    launcher.title = settings.bubbleText
    launcher.setAttribute('role', 'button')
    launcher.setAttribute('tabindex', '0')
    launcher.setAttribute('aria-label', settings.bubbleText)
    launcher.setAttribute('aria-controls', 'cvn-frame')
    launcher.setAttribute('aria-expanded', 'false')
    // The browser drops a colour it does not understand, which leaves the default in place.
    launcher.style.backgroundColor = DEFAULT_ACCENT
    launcher.style.backgroundColor = settings.accentColor
    launcher.append(createLogo(settings.logo))
    return launcher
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
    frame.title = settings.bubbleText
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
