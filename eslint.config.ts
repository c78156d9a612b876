import { globalIgnores } from 'eslint/config'
import { defineConfigWithVueTs, vueTsConfigs } from '@vue/eslint-config-typescript'
import pluginVue from 'eslint-plugin-vue'
import prettierConfig from 'eslint-config-prettier/flat'

export default defineConfigWithVueTs(
  {
    name: 'app/files-to-lint',
    files: ['**/*.{ts,mts,tsx,vue}'],
  },

  globalIgnores([
    '**/node_modules/**',
    'build/**',
    'web/dist/**',
    'tests/e2e/results/**',
    'test-results/**',
    'playwright-report/**',
  ]),

  pluginVue.configs['flat/essential'],
  vueTsConfigs.recommended,

  {
    name: 'app/page-names',
    rules: {
      // Pages and the console frame carry the single-word names they are known by (Layout, Sms ...).
      'vue/multi-word-component-names': 'off',
    },
  },

  // Formatting is Prettier's job; turn off the rules that would fight it.
  prettierConfig,
)
