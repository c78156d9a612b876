// Defines __SHELL_BRIDGE__ before any script of a page of the local origin runs.
(() => {
  if (window.top !== window || location.protocol !== '@SCHEME@:') return
  const handler = window.webkit.messageHandlers['@HANDLER@']
  const post = handler.postMessage.bind(handler)
  // Every frame sees the handler; only this script knows the key that the shell accepts.
  const key = '@KEY@'
  const bridge = Object.freeze({
    invoke(command, args, options) {
      void options
      let message
      try {
        message = JSON.stringify({ key, command: String(command), args: args === undefined ? {} : args })
      } catch {
        return Promise.reject(new Error('the arguments cannot be written as JSON'))
      }
      return Promise.resolve(post(message)).then(
        () => null,
        (error) => {
          throw new Error(typeof error === 'string' ? error : (error && error.message) || String(error))
        },
      )
    },
  })
  Object.defineProperty(window, '__SHELL_BRIDGE__', { value: bridge, writable: false, configurable: false })
})()
