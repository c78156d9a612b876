import { fileURLToPath, URL } from 'node:url'
import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'
import { axiosStandIns } from './web/tooling/axiosStandIns.ts'

const webRoot = fileURLToPath(new URL('./web', import.meta.url))

// The build output is the asset table that the desktop program embeds and the server serves.
export default defineConfig({
  root: webRoot,
  publicDir: fileURLToPath(new URL('./web/public', import.meta.url)),
  envDir: fileURLToPath(new URL('./', import.meta.url)),
  plugins: [vue(), axiosStandIns()],
  define: {
    // Every component is a <script setup> one: the build leaves Vue's Options API out.
    __VUE_OPTIONS_API__: 'false',
  },
  resolve: {
    alias: {
      '@': webRoot,
    },
  },
  build: {
    outDir: fileURLToPath(new URL('./web/dist', import.meta.url)),
    emptyOutDir: true,
    // The browsers and the desktop program's web engine all know module preloading.
    modulePreload: { polyfill: false },
    rolldownOptions: {
      output: {
        codeSplitting: {
          // A group holds the modules it names, not everything they import.
          includeDependenciesRecursively: false,
          groups: [
            // The framework is one shared module that the entry document preloads. A few tiny
            // helpers that pages of every kind import travel with it: as files of their own, each
            // would cost a request (and its headers) for a few bytes.
            {
              name: 'vendor',
              test: /[\\/]node_modules[\\/](@vue|vue|vue-router)[\\/]|plugin-vue:export-helper|[\\/]web[\\/]core[\\/](pageLoad|errorText|characters|asText)\.ts$/,
            },
            // The voice converter, which the visitor page loads with the first recording while the
            // workbench imports it: as a file of its own, a lazy import takes it as it is. Left to
            // the bundler, it would travel with the other modules that the two pages share (which
            // the visitor page needs at once), behind a namespace helper in a file of its own.
            { name: 'wav', test: /[\\/]web[\\/]core[\\/]wav\.ts$/ },
            // What the two login pages share, fetched together with either of them.
            {
              name: 'signIn',
              test: /[\\/]web[\\/](pages[\\/]login[\\/](signIn|api)\.ts|components[\\/]DesktopSettings\.vue)/,
            },
          ],
        },
      },
    },
  },
})
