import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'
import AutoImport from 'unplugin-auto-import/vite'
import Components from 'unplugin-vue-components/vite'
import { ElementPlusResolver } from 'unplugin-vue-components/resolvers'
import { precompress } from './precompress'

// Element Plus parts come in as the templates use them, and each screen is its own chunk, so the
// first paint loads the frame and the shops screen only. Every file also gets a .br and a .gz
// twin: the program serves those bytes as they are and never compresses per request.
export default defineConfig({
  plugins: [
    vue(),
    AutoImport({ resolvers: [ElementPlusResolver()], dts: 'src/auto-imports.d.ts' }),
    // The templates' element types stay as loose as with a global install.
    Components({ resolvers: [ElementPlusResolver()], dts: false, dirs: [] }),
    // Nearly every function of the first chunk runs on the first load: the hint has Chromium compile
    // them all while the file streams in, off the main thread, instead of each on its first call.
    {
      name: 'eager-compile-hint',
      generateBundle: {
        order: 'post',
        handler(_options, bundle) {
          for (const chunk of Object.values(bundle)) if (chunk.type === 'chunk' && chunk.isEntry) chunk.code = '//# allFunctionsCalledOnLoad\n' + chunk.code
        },
      },
    },
    precompress(),
  ],
  base: '/',
  build: {
    target: 'es2020',
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false }, // the window and Chromium know modulepreload
    rollupOptions: {
      output: {
        entryFileNames: 'assets/[name]-[hash].js',
        chunkFileNames: 'assets/[name]-[hash].js',
        assetFileNames: 'assets/[name]-[hash][extname]',
      },
    },
  },
})
