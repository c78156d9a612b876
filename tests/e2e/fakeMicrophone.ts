import chromium from './chromium.json' with { type: 'json' }

/** Test options for a Chromium whose microphone is a fake one (a beeping tone), granted at once. */
export const withFakeMicrophone = {
  launchOptions: {
    ...chromium,
    args: [
      ...chromium.args,
      '--use-fake-device-for-media-stream',
      '--use-fake-ui-for-media-stream',
    ],
  },
}
