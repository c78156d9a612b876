import { describe, expect, it, vi } from 'vitest'

describe('DEFAULT_API_BASE', () => {
  it.each([
    [
      'set for the build',
      { VITE_DEFAULT_API_BASE: 'https://kefu.example.com' },
      'https://kefu.example.com',
    ],
    [
      'set with a trailing slash',
      { VITE_DEFAULT_API_BASE: 'https://kefu.example.com/' },
      'https://kefu.example.com',
    ],
    ['unset, development', { VITE_DEFAULT_API_BASE: '', PROD: false }, 'http://127.0.0.1:8000'],
    ['unset, production', { VITE_DEFAULT_API_BASE: '', PROD: true }, 'https://api.corvana.cn'],
  ] as const)('%s', async (_case, env, expected) => {
    for (const [name, value] of Object.entries(env)) vi.stubEnv(name, value)
    vi.resetModules()
    const { DEFAULT_API_BASE } = await import('./config')
    expect(DEFAULT_API_BASE).toBe(expected)
  })
})
