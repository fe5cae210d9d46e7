// Writes name.br (brotli, best quality) and name.gz (gzip, level 9) beside every built file that
// gets smaller for it; the program embeds them and picks one by the request's Accept-Encoding.
import { readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs'
import { join, resolve } from 'node:path'
import { brotliCompressSync, constants, gzipSync } from 'node:zlib'
import type { Plugin } from 'vite'

const encoders: Array<[string, (data: Buffer) => Buffer]> = [
  [
    '.br',
    (data) =>
      brotliCompressSync(data, {
        params: {
          [constants.BROTLI_PARAM_QUALITY]: constants.BROTLI_MAX_QUALITY,
          [constants.BROTLI_PARAM_SIZE_HINT]: data.length,
        },
      }),
  ],
  ['.gz', (data) => gzipSync(data, { level: 9 })],
]

// Already compressed formats gain nothing; the page is served with this start's token inside.
const skipped = /\.(html|woff2?|png|jpe?g|gif|webp|br|gz)$/i

function filesUnder(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name)
    return statSync(path).isDirectory() ? filesUnder(path) : [path]
  })
}

export function precompress(): Plugin {
  let outDir = 'dist'
  return {
    name: 'quvix-precompress',
    apply: 'build',
    configResolved(config) {
      outDir = resolve(config.root, config.build.outDir)
    },
    closeBundle() {
      for (const path of filesUnder(outDir)) {
        if (skipped.test(path)) continue
        const data = readFileSync(path)
        for (const [suffix, encode] of encoders) {
          const packed = encode(data)
          if (packed.length < data.length) writeFileSync(path + suffix, packed)
        }
      }
    },
  }
}
