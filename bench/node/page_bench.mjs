// Cold page loads in headless Chromium: this build beside a baseline build, taken in turn.
//   node bench/node/page_bench.mjs --baseline PATH [--runs 5] [--photos 1000]
// The programs come from QUVIX_SERVER (ours) and --baseline; the fake ERP, the batch maker and the
// services from the test harness's variables (see bench/page). Each run starts one program, gives
// it one shop, waits for the machine to be quiet and loads its page in a fresh browser context
// (empty cache), then starts a batch of --photos photos against the fakes and loads it again while
// that runs. A load is timed from navigation start to the shops table shown with its shop's row;
// bytes are what the page's own files cost on the wire.
import { execFileSync } from 'node:child_process'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { FakeErp, Server, activeShop, launchBrowser, sellerAccount, sleep } from '../../tests/e2e/harness.mjs'

const args = Object.fromEntries(
  process.argv.slice(2).reduce((pairs, word, i, all) => (word.startsWith('--') ? [...pairs, [word.slice(2), all[i + 1]]] : pairs), []),
)
const runs = Number(args.runs ?? 5)
const photos = Number(args.photos ?? 1000)
const PHOTOS_A_MODEL = 5
const programs = [
  { label: 'baseline', binary: path.resolve(args.baseline ?? '') },
  { label: 'program', binary: path.resolve(process.env.QUVIX_SERVER) },
]
if (!args.baseline || !fs.existsSync(programs[0].binary)) throw new Error('usage: page_bench.mjs --baseline PATH [--runs N] [--photos N]')

const COOKIE = 'bench=page; s=1'
const SHOP_ID = 7701
const QUOTE = 'QBENCH'
const here = import.meta.dirname
const quote = fs.readFileSync(path.resolve(here, '../../tests/fixtures/quote/temu.json'), 'utf8')
// The aggregate image host and the shortest publishing interval: the busiest road.
const SETTINGS = { use_qiniu_cos: 1, gallery_type: '2', qiniu_appkey: 'juhe-token-0123456789', publish_speed: 5 }

// Runs in the page before its own scripts: notes when the shops table first shows with its row
// (each load finds one shop), not an empty table still waiting for its list.
function watchFirstScreen() {
  const look = () => {
    const row = document.querySelector('.shops-table .el-table__body tr')
    if (row && row.getBoundingClientRect().height > 0) window.__firstScreen = performance.now()
    else requestAnimationFrame(look)
  }
  requestAnimationFrame(look)
}

// Share of the machine's CPU time spent busy over the next `ms`, from /proc/stat.
async function busyShare(ms) {
  const sample = () => {
    const [, ...fields] = fs.readFileSync('/proc/stat', 'utf8').split('\n')[0].trim().split(/\s+/)
    const values = fields.map(Number)
    return { idle: values[3] + values[4], total: values.reduce((a, b) => a + b, 0) }
  }
  const before = sample()
  await sleep(ms)
  const after = sample()
  return 1 - (after.idle - before.idle) / Math.max(1, after.total - before.total)
}

// An idle load waits until what the last run left behind (a stopped program's batch, the database
// writing it out) has settled, so it is measured on a quiet machine; at most 15 s.
async function quiet() {
  for (let waited = 0; waited < 15000; waited += 300) if ((await busyShare(300)) < 0.15) return
}

async function coldLoad(browser, server) {
  const context = await browser.newContext({ viewport: { width: 1500, height: 900 } })
  const page = await context.newPage()
  const codings = new Set()
  page.on('response', async (r) => r.url().includes('/assets/') && codings.add((await r.allHeaders())['content-encoding'] ?? 'none'))
  await page.addInitScript(watchFirstScreen)
  await page.goto(server.url, { waitUntil: 'commit' })
  await page.waitForFunction(() => window.__firstScreen !== undefined, null, { timeout: 120000, polling: 50 })
  await sleep(500) // a font or style sheet asked for late still counts
  const figures = await page.evaluate(() => {
    const own = (e) => !e.name.includes('/api/') && !e.name.includes('/subscribe/')
    const entries = [...performance.getEntriesByType('navigation'), ...performance.getEntriesByType('resource')].filter(own)
    return {
      ms: window.__firstScreen,
      filesIn: Math.max(...entries.map((e) => e.responseEnd)),
      bytes: entries.reduce((sum, e) => sum + e.transferSize, 0),
      files: entries.map((e) => e.name.replace(/^.*\//, '') || '/').join(' '),
    }
  })
  await context.close()
  return { ...figures, codings: [...codings].join(' ') }
}

function makeBatch(root) {
  const [photoDir, sheet] = execFileSync(process.env.QUVIX_MAKE_BATCH, [root, String(photos / PHOTOS_A_MODEL), String(PHOTOS_A_MODEL), 'PB'], {
    encoding: 'utf8',
  })
    .trim()
    .split('\n')
  return { photoDir, sheet }
}

async function expectOk(answer, what) {
  const r = await answer
  if (r.status !== 1) throw new Error(`${what}: ${r.message}`)
}

// One active shop with its quote, and nothing else: the shops table of every load shows one row.
async function prepareShop(server) {
  server.redis('FLUSHDB')
  for (const table of ['fa_shop', 'fa_imagegroup', 'fa_imagetask', 'fa_producttask', 'fa_quote', 'fa_template_replace'])
    await server.sql(`DELETE FROM ${table}`)
  await activeShop(server, { cookie: COOKIE, shopId: SHOP_ID, settings: SETTINGS })
  await expectOk(server.call('DoPullQuote', { quote_id: QUOTE }), 'DoPullQuote')
}

async function startBatch(server, batch) {
  await expectOk(
    server.call('PublicProduct', {
      quote_id: QUOTE, excel_path: batch.sheet, image_path: batch.photoDir, lunbo_order: '1#2', chima_order: '1#1#1#1',
    }),
    'PublicProduct',
  )
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quvix-page-bench-'))
const batch = makeBatch(work)
const account = sellerAccount('benchpage', 77, [{ id: SHOP_ID, name: '压测店', platform: 'pddkj' }])
const erp = await FakeErp.start({ [COOKIE]: account }, { '/api/pddkjProduct/quoteEdit.json': { [QUOTE]: quote } }, { hosts: true })
const browser = await launchBrowser()
const results = Object.fromEntries(programs.map((p) => [p.label, { idle: [], busy: [] }]))
console.log(`${runs} runs, a cold load idle and one while a ${photos}-photo batch runs, baseline and program in turn; load ${os.loadavg().map((l) => l.toFixed(2)).join(' ')}`)
try {
  for (let run = 1; run <= runs; ++run) {
    for (const program of programs) {
      process.env.QUVIX_SERVER = program.binary
      const server = await Server.start({ erp, instance: 8 })
      try {
        await prepareShop(server)
        await quiet()
        const idle = await coldLoad(browser, server)
        await startBatch(server, batch)
        await sleep(1000) // the upload workers are at it
        const busy = await coldLoad(browser, server)
        const queued = Number(server.redis('LLEN', 'qx:{upload_image}:pending')) + Number(server.redis('ZCARD', 'qx:{upload_image}:scheduled'))
        results[program.label].idle.push(idle)
        results[program.label].busy.push(busy)
        console.log(
          `${program.label.padEnd(8)} run ${run}  idle ${idle.ms.toFixed(0).padStart(6)} ms (files in ${idle.filesIn.toFixed(0)}) ${String(idle.bytes).padStart(8)} B` +
            `  busy ${busy.ms.toFixed(0).padStart(6)} ms (files in ${busy.filesIn.toFixed(0)}) ${String(busy.bytes).padStart(8)} B, ${queued} uploads queued` +
            (run === 1 ? `\n         files: ${idle.files}; encodings: ${idle.codings}` : ''),
        )
      } finally {
        await server.stop()
      }
    }
  }
} finally {
  await browser.close()
  await erp.stop()
  fs.rmSync(work, { recursive: true, force: true })
}

for (const phase of ['idle', 'busy']) {
  const [base, ours] = programs.map((p) => results[p.label][phase])
  const ms = [median(base.map((r) => r.ms)), median(ours.map((r) => r.ms))]
  const bytes = [median(base.map((r) => r.bytes)), median(ours.map((r) => r.bytes))]
  console.log(
    `${phase}: median first screen baseline ${ms[0].toFixed(0)} ms, program ${ms[1].toFixed(0)} ms (${(ms[0] / ms[1]).toFixed(1)}x faster);` +
      ` bytes baseline ${bytes[0]}, program ${bytes[1]} (${((100 * bytes[1]) / bytes[0]).toFixed(0)}%)`,
  )
}
console.log(`load at the end ${os.loadavg().map((l) => l.toFixed(2)).join(' ')}`)
