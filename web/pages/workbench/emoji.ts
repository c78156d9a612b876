/** The emoji panel of the workbench's tool row, in the order it shows them. */
export const EMOJI: readonly string[] = [
  '😀 😁 😂 🤣 😊 😍 🥰 😘 😉 🙂 😎 🤗 😇 🥳 😅 😆 😌 😋 🤔 😴',
  '👍 👎 👏 🙏 💪 🤝 ✌️ 🤞 ❤️ 💔 💖 ✨ 🎉 🎊 🔥 💯 👀 💬',
  '😢 😭 😡 🤯 😱 🤫 😷 🤒 🤓 👋 🤙 🙌 👌 💡 ⭐ 🌈 🍀 🎁',
  '📌 🚀 🛎️ ✅ ❌ ⏰ 💎 📞 📱 💻 🔧 📊 📈',
]
  .join(' ')
  .split(' ')
