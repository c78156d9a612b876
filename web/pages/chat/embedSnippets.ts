/**
 * The code that site owners paste into their pages to offer this chat, written for the origin that
 * serves the chat page.
 */

function widgetSnippet(origin: string, configLines: string[]): string {
  return [
    `<script src="${origin}/widget.js"></script>`,
    '<script>',
    '  window.CVN_CONFIG = {',
    ...configLines.map((line) => `    ${line}`),
    '  };',
    '</script>',
  ].join('\n')
}

/** The launcher in a bottom corner, with the options a site owner most often changes. */
export function launcherSnippet(origin: string): string {
  return widgetSnippet(origin, [
    `chatUrl: "${origin}/chat",`,
    'accentColor: "#4f46e5",',
    '// 可选：悬浮位置 / logo / 自动弹窗（访客界面自定义）',
    'position: "right",',
    'logo: "🤖",',
    'autoOpen: 0',
  ])
}

/** The chat page filling a region of the site owner's page. */
export function frameSnippet(origin: string): string {
  return [
    '<iframe',
    `  src="${origin}/chat?source=h5"`,
    '  style="width:100%;height:100vh;border:0;"></iframe>',
  ].join('\n')
}

/** The launcher with a fixed source, bot and title, as the parameters table explains them. */
export function exampleSnippet(origin: string): string {
  return widgetSnippet(origin, [
    `chatUrl: "${origin}/chat?source=h5&bot_id=1&title=商城客服",`,
    'accentColor: "#4f46e5"',
  ])
}
