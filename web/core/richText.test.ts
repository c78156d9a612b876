import { describe, expect, it } from 'vitest'
import { escapeHtml, renderRichText, safeUrl } from './richText'

/** Parses the rendered HTML the way `v-html` would place it into a bubble. */
function parse(text: string): HTMLElement {
  const host = document.createElement('div')
  host.innerHTML = renderRichText(text)
  return host
}

describe('escapeHtml', () => {
  it('escapes the five special characters and nothing else', () => {
    expect(escapeHtml(`a&b<c>d"e'f 中文`)).toBe('a&amp;b&lt;c&gt;d&quot;e&#39;f 中文')
  })
})

describe('renderRichText', () => {
  it.each([
    ['plain text', '你好，世界', '你好，世界'],
    [
      'an address between words',
      'see https://a.example/x?y=1&z=2 now',
      'see <a href="https://a.example/x?y=1&amp;z=2" target="_blank" rel="noopener noreferrer" class="link-inline">https://a.example/x?y=1&amp;z=2</a> now',
    ],
    [
      'an address ends at "<"',
      'http://a.example/p<b>',
      '<a href="http://a.example/p" target="_blank" rel="noopener noreferrer" class="link-inline">http://a.example/p</a>&lt;b&gt;',
    ],
    ['line breaks are kept', 'one\ntwo', 'one\ntwo'],
  ])('%s', (_case, text, html) => {
    expect(renderRichText(text)).toBe(html)
  })

  it('links every address of a message and leaves the text between them intact', () => {
    const host = parse('A https://one.example\nB http://two.example/путь C')
    const links = [...host.querySelectorAll('a')]
    expect(links.map((a) => a.getAttribute('href'))).toEqual([
      'https://one.example',
      'http://two.example/путь',
    ])
    expect(host.textContent).toBe('A https://one.example\nB http://two.example/путь C')
  })

  // What visitors and agents could type to attack the other side. Each must come out as the very
  // text that was typed, with no element other than the links this function makes itself.
  const payloads = [
    '<script>alert(1)</script>',
    '<img src=x onerror=alert(1)>',
    '<svg/onload=alert(1)>',
    '"><svg onload=alert(1)>',
    "'><img src=x onerror=alert(1)>",
    '<a href="javascript:alert(1)">click</a>',
    'javascript:alert(1)',
    'JaVaScRiPt:alert(document.cookie)',
    'data:text/html;base64,PHNjcmlwdD5hbGVydCgxKTwvc2NyaXB0Pg==',
    '&lt;script&gt;alert(1)&lt;/script&gt;',
    '&#60;img src=x onerror=alert(1)&#62;',
    '<iframe src="javascript:alert(1)"></iframe>',
    'https://ok.example/"onmouseover="alert(1)',
    "https://ok.example/'onfocus='alert(1)' autofocus='",
    'https://ok.example/"><script>alert(1)</script>',
    'javascript:alert(1)//https://ok.example',
    'https://ok.example/&quot;&gt;&lt;svg onload=alert(1)&gt;',
    '<a href="https://ok.example">https://ok.example</a>',
    '<style>*{display:none}</style>',
    '{{ constructor.constructor("alert(1)")() }}',
  ]

  it.each(payloads)('renders %s as the typed text', (payload) => {
    const host = parse(payload)
    expect(host.textContent).toBe(payload)
    const elements = [...host.querySelectorAll('*')]
    for (const element of elements) {
      expect(element.tagName).toBe('A')
      expect(element.getAttributeNames().sort()).toEqual(['class', 'href', 'rel', 'target'])
      expect(element.getAttribute('href')).toMatch(/^https?:\/\//)
      expect(element.getAttribute('rel')).toBe('noopener noreferrer')
      expect(element.getAttribute('target')).toBe('_blank')
    }
  })

  it('never produces a link to another scheme', () => {
    const host = parse(payloads.join(' '))
    const hrefs = [...host.querySelectorAll('a')].map((a) => a.getAttribute('href') ?? '')
    expect(hrefs.length).toBeGreaterThan(0)
    expect(hrefs.every((href) => /^https?:\/\//.test(href))).toBe(true)
    expect(host.querySelectorAll('script, img, svg, iframe, style').length).toBe(0)
  })
})

describe('safeUrl', () => {
  it.each([
    ['https://cdn.example/a.png', '', 'https://cdn.example/a.png'],
    ['HTTP://cdn.example/a.png', '', 'HTTP://cdn.example/a.png'],
    ['/uploads/a.png', '', '/uploads/a.png'],
    ['/uploads/a.png', 'http://10.0.0.2:8000', 'http://10.0.0.2:8000/uploads/a.png'],
    ['  /uploads/a.png ', '', '/uploads/a.png'],
    ['//cdn.example/a.png', 'http://10.0.0.2:8000', '//cdn.example/a.png'],
    ['uploads/a.png', '', 'uploads/a.png'],
    ['javascript:alert(1)', '', null],
    [' JavaScript:alert(1)', '', null],
    ['java\tscript:alert(1)', '', null],
    ['java\nscript:alert(1)', 'http://b', null],
    ['data:text/html,<script>alert(1)</script>', '', null],
    ['vbscript:msgbox(1)', '', null],
    ['file:///etc/passwd', '', null],
    ['', '', null],
  ])('%j on backend %j → %j', (address, backend, expected) => {
    expect(safeUrl(address, backend)).toBe(expected)
  })
})
