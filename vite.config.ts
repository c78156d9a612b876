import { fileURLToPath, URL } from 'node:url'
import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'
import { lazyDeps } from './web/tooling/lazyDepsPlugin.ts'

const webRoot = fileURLToPath(new URL('./web', import.meta.url))

// The build output is the asset table that the desktop program embeds and the server serves.
export default defineConfig({
  root: webRoot,
  publicDir: fileURLToPath(new URL('./web/public', import.meta.url)),
  envDir: fileURLToPath(new URL('./', import.meta.url)),
  plugins: [vue(), lazyDeps()],
  resolve: {
    alias: {
      '@': webRoot,
    },
  },
  build: {
    outDir: fileURLToPath(new URL('./web/dist', import.meta.url)),
    emptyOutDir: true,
    rolldownOptions: {
      output: {
        codeSplitting: {
          groups: [
            // The framework is one shared module that the entry document preloads.
            { name: 'vendor', test: /[\\/]node_modules[\\/](@vue|vue|vue-router)[\\/]/ },
          ],
        },
      },
    },
  },
})
