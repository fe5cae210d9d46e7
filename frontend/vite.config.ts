import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'

// The program embeds the build: one page, one script, one style sheet, one font.
export default defineConfig({
  plugins: [vue()],
  base: '/',
  build: {
    target: 'es2020',
    cssCodeSplit: false,
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 2048,
    rollupOptions: {
      output: {
        inlineDynamicImports: true,
        entryFileNames: 'assets/index-[hash].js',
        assetFileNames: 'assets/[name]-[hash][extname]',
      },
    },
  },
})
