// Runs the real quvix_server (and the fake ERP) in a temporary folder and drives it: a method
// call over HTTP, a line into Redis, a browser on its page.
import { spawn, execFileSync } from 'node:child_process'
import fs from 'node:fs'
import net from 'node:net'
import os from 'node:os'
import path from 'node:path'
import { setTimeout as sleep } from 'node:timers/promises'
import { chromium } from 'playwright-core'

// Whatever happens to the test, no program of ours outlives it.
const children = new Set()
process.on('exit', () => {
  for (const child of children) child.kill('SIGKILL')
})

function track(child) {
  children.add(child)
  child.on('exit', () => children.delete(child))
  return child
}

let artifacts = path.join(process.env.QUVIX_ARTIFACTS ?? path.resolve('artifacts'), 'ui')

// Screenshots of one test file go to their own folder, emptied at the start.
export function artifactFolder(name) {
  artifacts = path.join(process.env.QUVIX_ARTIFACTS ?? path.resolve('artifacts'), name)
  fs.rmSync(artifacts, { recursive: true, force: true })
  fs.mkdirSync(artifacts, { recursive: true })
  return artifacts
}

// The services of the test run, from tests/test.yaml: plain nested keys, read as dotted paths.
function testServices() {
  const file = process.env.QUVIX_TEST_CONFIG
  const values = {}
  const stack = []
  for (const raw of file ? fs.readFileSync(file, 'utf8').split('\n') : []) {
    const m = raw.match(/^(\s*)([\w.]+):\s*(.*?)\s*$/)
    if (!m || raw.trim().startsWith('#')) continue
    const depth = m[1].length
    while (stack.length && stack[stack.length - 1].depth >= depth) stack.pop()
    stack.push({ depth, key: m[2] })
    if (m[3] !== '') values[stack.map((e) => e.key).join('.')] = m[3].replace(/^"(.*)"$/, '$1')
  }
  const pick = (key, fallback) => values[key] ?? fallback
  const [redisHost, redisPort] = pick('redis.default.address', '127.0.0.1:26379').split(':')
  return {
    redisHost,
    redisPort: Number(redisPort),
    db: {
      host: pick('database.default.host', '127.0.0.1'),
      port: pick('database.default.port', '23306'),
      user: pick('database.default.user', 'quvix'),
      pass: pick('database.default.pass', 'quvix'),
      name: pick('database.default.name', 'quvix_test'),
    },
  }
}

export async function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer()
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address()
      server.close(() => resolve(port))
    })
    server.on('error', reject)
  })
}

async function waitFor(check, what, ms = 20000) {
  const until = Date.now() + ms
  for (;;) {
    try {
      if (await check()) return
    } catch {}
    if (Date.now() > until) throw new Error(`timed out waiting for ${what}`)
    await sleep(100)
  }
}

export class FakeErp {
  // accounts: cookie text → the reply of /api/userInfo.json;
  // products: ERP path → { product id → the body its page answers };
  // hosts: also the fake image hosts, on a port of their own; drafts: that many drafts in every
  // shop's draft box; vendor: also the fake vendor service; ai: the fake AI image services.
  static async start(accounts, products = {}, { hosts = false, drafts = 0, vendor = false, ai = false } = {}) {
    const erp = new FakeErp()
    erp.dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quvix-erp-'))
    const file = path.join(erp.dir, 'accounts.json')
    fs.writeFileSync(file, JSON.stringify(accounts))
    const productsFile = path.join(erp.dir, 'products.json')
    fs.writeFileSync(productsFile, JSON.stringify(products))
    erp.port = await freePort()
    const args = ['--port', String(erp.port), '--accounts', file, '--products', productsFile]
    if (hosts) {
      erp.hostsPort = await freePort()
      args.push('--hosts-port', String(erp.hostsPort))
    }
    if (drafts) args.push('--drafts', String(drafts))
    if (vendor) {
      erp.vendorPort = await freePort()
      args.push('--vendor-port', String(erp.vendorPort))
    }
    if (ai) {
      erp.aiPort = await freePort()
      args.push('--ai-port', String(erp.aiPort))
    }
    erp.proc = track(spawn(process.env.QUVIX_FAKE_ERP, args, { stdio: 'ignore' }))
    await waitFor(() => fetch(`http://127.0.0.1:${erp.port}/api/userInfo.json`).then(() => true), 'the fake ERP')
    return erp
  }

  // The addresses the program uses for the image hosts, when they run.
  endpoints() {
    const lines = []
    if (this.vendorPort) lines.push(`  vendor: http://127.0.0.1:${this.vendorPort}`)
    if (this.aiPort) lines.push(`  ark: http://127.0.0.1:${this.aiPort}/ark`, `  openai_compat: http://127.0.0.1:${this.aiPort}/openai`)
    if (!this.hostsPort) return lines
    const hosts = `http://127.0.0.1:${this.hostsPort}`
    return [...lines, `  album_file: ${hosts}/album/`, `  album_storage: ${hosts}/album/`, `  qiniu_upload: ${hosts}/storage`, `  juhe: ${hosts}/juhe`]
  }

  // How the next listing submissions are answered: accept, or reject with a message.
  async listingReply(mode, message = '') {
    const res = await fetch(`http://127.0.0.1:${this.port}/__fake/listing-reply`, { method: 'POST', body: JSON.stringify({ mode, message }) })
    if (!res.ok) throw new Error(`listing reply: ${res.status}`)
  }

  async stop() {
    this.proc.kill('SIGTERM')
    fs.rmSync(this.dir, { recursive: true, force: true })
  }
}

export class Server {
  // The folder name and Redis database agree, so the program runs on its own port.
  static async start(options = {}) {
    const s = await Server.prepared(options)
    s.proc = s.launch(s.dir)
    await waitFor(() => fs.existsSync(path.join(s.dir, '.quvix-token')) && s.get('/subscribe/none').then(() => true), 'quvix_server')
    s.token = fs.readFileSync(path.join(s.dir, '.quvix-token'), 'utf8').trim()
    return s
  }

  // Its folder and config.yaml, not yet started: a test may change the config first.
  static async prepared({ ui = 'none', instance = 4, erp, env = {}, port } = {}) {
    const s = new Server()
    s.services = testServices()
    s.instance = instance
    s.root = fs.mkdtempSync(path.join(os.tmpdir(), 'quvix-e2e-'))
    s.port = port ?? (await freePort())
    s.dir = s.prepare(String(instance), ui, erp)
    s.env = env
    return s
  }

  prepare(name, ui, erp) {
    const dir = path.join(this.root, name)
    fs.mkdirSync(dir, { recursive: true })
    // A copy, not a link: the program reads its folder name from its real path. Its modules
    // (window, pictures) go along, as they would with a seller's copy.
    fs.copyFileSync(process.env.QUVIX_SERVER, path.join(dir, 'quvix_server'))
    fs.chmodSync(path.join(dir, 'quvix_server'), 0o755)
    const built = path.dirname(process.env.QUVIX_SERVER)
    for (const module of fs.readdirSync(built).filter((name) => /^libquvix_\w+\.so$/.test(name)))
      fs.copyFileSync(path.join(built, module), path.join(dir, module))
    const { db } = this.services
    fs.writeFileSync(
      path.join(dir, 'config.yaml'),
      [
        'systemini:',
        `  ui: ${ui}`,
        `  sseport: ${this.port}`,
        '  logoinfo: 测试店',
        '  showname: 小助手',
        'redis:',
        '  default:',
        `    address: ${this.services.redisHost}:${this.services.redisPort}`,
        `    db: ${this.instance}`,
        'database:',
        '  default:',
        `    host: ${db.host}`,
        `    port: ${db.port}`,
        `    user: ${db.user}`,
        `    pass: "${db.pass}"`,
        `    name: ${db.name}`,
        'endpoints:',
        `  erp: http://127.0.0.1:${erp ? erp.port : 9}`,
        ...(erp ? erp.endpoints() : []),
        '',
      ].join('\n'),
    )
    return dir
  }

  launch(dir) {
    const out = fs.openSync(path.join(dir, 'output.txt'), 'a')
    const proc = track(
      spawn('./quvix_server', [], {
        cwd: dir,
        stdio: ['ignore', out, out],
        env: { ...process.env, QUVIX_KEY_FILE: path.join(this.root, 'secret.key'), ...this.env },
      }),
    )
    proc.exitCode_ = new Promise((resolve) => proc.on('exit', (code, signal) => resolve(code ?? 128 + (os.constants.signals[signal] ?? 0))))
    return proc
  }

  // A second copy of the program in a folder of the same name, on the same port.
  launchSecond(name = String(this.instance)) {
    const dir = this.prepare(path.join('second', name), 'window')
    return this.launch(dir)
  }

  get origin() {
    return `http://127.0.0.1:${this.port}`
  }

  get url() {
    return `${this.origin}/?token=${this.token}`
  }

  output() {
    return fs.readFileSync(path.join(this.dir, 'output.txt'), 'utf8')
  }

  get(p) {
    return fetch(this.origin + p, { signal: AbortSignal.timeout(2000) })
  }

  // A bound method, called the way the page calls it.
  async call(method, args = {}) {
    const body = Object.fromEntries(Object.entries(args).map(([k, v]) => [k, String(v)]))
    const res = await fetch(`${this.origin}/api/App/${method}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Quvix-Token': this.token },
      body: JSON.stringify(body),
    })
    return res.json()
  }

  async sql(query) {
    const r = await this.call('ExecuteSQL', { sqlQuery: query })
    if (r.status !== 1) throw new Error(`${query}: ${r.message}`)
  }

  redis(...args) {
    const { redisHost, redisPort } = this.services
    return execFileSync('redis-cli', ['-h', redisHost, '-p', String(redisPort), '-n', String(this.instance), ...args], { encoding: 'utf8' })
  }

  // Resolves once Redis runs, on the program's database, a command whose words include `words`
  // in that order: MONITOR shows each command as it runs, from the moment it is started.
  async redisRuns(words, what, ms = 10000) {
    const { redisHost, redisPort } = this.services
    const monitor = track(spawn('redis-cli', ['-h', redisHost, '-p', String(redisPort), 'monitor'], { stdio: ['ignore', 'pipe', 'ignore'] }))
    const wanted = words.map((w) => JSON.stringify(w)).join(' ')
    const database = `[${this.instance} `
    try {
      await new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error(`timed out waiting for ${what}`)), ms)
        let rest = ''
        monitor.stdout.setEncoding('utf8')
        monitor.stdout.on('data', (chunk) => {
          const lines = (rest + chunk).split('\n')
          rest = lines.pop()
          if (lines.some((line) => line.includes(database) && line.includes(wanted))) {
            clearTimeout(timer)
            resolve()
          }
        })
        monitor.on('error', reject)
      })
    } finally {
      monitor.kill()
    }
  }

  async stop() {
    if (this.proc.exitCode === null && this.proc.signalCode === null) {
      this.proc.kill('SIGTERM')
      await Promise.race([this.proc.exitCode_, timeout(10000)])
      if (this.proc.exitCode === null && this.proc.signalCode === null) this.proc.kill('SIGKILL')
    }
    // The program's own log outlives the run, so a failure can be read afterwards.
    fs.mkdirSync(artifacts, { recursive: true })
    fs.copyFileSync(path.join(this.dir, 'output.txt'), path.join(artifacts, `server-${this.instance}.log`))
    fs.rmSync(this.root, { recursive: true, force: true })
  }
}

export async function launchBrowser() {
  return chromium.launch({
    executablePath: process.env.QUVIX_CHROMIUM ?? '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'],
  })
}

export async function screenshot(page, name) {
  fs.mkdirSync(artifacts, { recursive: true })
  await page.screenshot({ path: path.join(artifacts, `${name}.png`) })
}

// Resolves to `value` after `ms` without keeping the test process alive for it.
export function timeout(ms, value) {
  return sleep(ms, value, { ref: false })
}

export { sleep, track, waitFor }

// A shop of the fake account, logged in with its cookie, switched on and given upload settings,
// the way the seller sets one up on the shops screen.
export async function activeShop(server, { cookie, shopId, settings = {} }) {
  const expect = (r, what) => {
    if (r.status !== 1) throw new Error(`${what}: ${r.message}`)
    return r
  }
  const shops = async () => (await server.call('FetchShopList', { currentPage: 1, pageSize: 50 })).data ?? []
  expect(await server.call('AddShop', { shop_type: '0', shop_name: '新店铺' }), 'AddShop')
  const placeholder = (await shops()).find((s) => Number(s.shop_id) === 0)
  expect(await server.call('SaveShopCkData', { id: placeholder.id, cookie }), 'SaveShopCkData')
  const shop = (await shops()).find((s) => Number(s.shop_id) === shopId)
  expect(await server.call('UpdateShopUsedStatus', { id: shop.id, isnowused: 1 }), 'UpdateShopUsedStatus')
  expect(await server.call('SaveLocalUploadSettings', { publish_speed: 10, del_image_speed: 60, gallery_type: '1', ...settings }), 'SaveLocalUploadSettings')
  return shop
}

// What a screen test does on its page: steps that leave a picture when they fail, notices, the
// "提示" box, and pictures once the notices have gone.
export function pageSteps(getPage, test) {
  const notice = (text) => getPage().locator('.el-message').filter({ hasText: text }).first().waitFor({ timeout: 10000 })
  async function snap(name) {
    await waitFor(async () => (await getPage().locator('.el-message').count()) === 0, 'the notices gone', 10000).catch(() => {})
    await screenshot(getPage(), name)
  }
  function step(name, fn) {
    test(name, async () => {
      try {
        await fn()
      } catch (error) {
        await screenshot(getPage(), `failed-${name.slice(0, 40).replace(/[^\p{L}\p{N}]+/gu, '-')}`).catch(() => {})
        throw error
      }
    })
  }
  // Answers the box that asks `question`; it must be the warning box titled "提示".
  async function confirmBox(question, answer = '确定') {
    const box = getPage().locator('.el-message-box').filter({ hasText: question })
    await box.waitFor()
    const title = (await box.locator('.el-message-box__title').innerText()).trim()
    if (title !== '提示') throw new Error(`the box is titled ${title}`)
    await box.getByRole('button', { name: answer }).click()
    await box.waitFor({ state: 'hidden' })
  }
  // Picks a dropdown's option. A tab that reloads its lists after a save can close a dropdown
  // just opened: then it is opened again, a few times at most.
  async function pick(scope, option) {
    for (let attempt = 1; ; attempt++) {
      await scope.click()
      try {
        await getPage().locator('.el-select-dropdown:visible .el-select-dropdown__item').filter({ hasText: option }).first().click({ timeout: 3000 })
        return
      } catch (error) {
        if (attempt === 5) throw error
        await getPage().keyboard.press('Escape')
      }
    }
  }
  return { notice, snap, step, confirmBox, pick }
}

// The fake ERP's /api/userInfo.json reply for an account holding the given shops.
export function sellerAccount(account, userId, shops) {
  const shopMap = { 0: { id: 0, name: '全部', platform: '' } }
  for (const { id, name, platform } of shops) shopMap[id] = { id, name, platform, puid: userId, merchantId: `m${id}` }
  return { code: 0, data: { account, id: userId, shopMap } }
}

// The 发布管理 desk of the browser tests: a fake ERP (with its image hosts) holding one quote, the
// program with its local-upload tables and queues empty and the shop switched on, and a page on
// 本地上架. closePublishDesk undoes it.
export async function openPublishDesk({ name, instance, cookie, account, shopId, settings, quotePath, quoteId, quote }) {
  artifactFolder(name)
  const desk = { work: fs.mkdtempSync(path.join(os.tmpdir(), 'quvix-batch-')) }
  desk.erp = await FakeErp.start({ [cookie]: account }, { [quotePath]: { [quoteId]: quote } }, { hosts: true })
  desk.server = await Server.start({ erp: desk.erp, instance })
  // Queues and pause flags of earlier runs must not hold this one's tasks.
  desk.server.redis('FLUSHDB')
  for (const table of ['fa_shop', 'fa_imagegroup', 'fa_imagetask', 'fa_producttask', 'fa_quote', 'fa_template_replace'])
    await desk.server.sql(`DELETE FROM ${table}`)
  await activeShop(desk.server, { cookie, shopId, settings })
  desk.browser = await launchBrowser()
  desk.page = await desk.browser.newPage({ viewport: { width: 1500, height: 900 } })
  await desk.page.goto(desk.server.url)
  await desk.page.getByRole('menuitem', { name: '本地上架' }).click()
  return desk
}

export async function closePublishDesk(desk) {
  await desk?.browser?.close()
  await desk?.server?.stop()
  await desk?.erp?.stop()
  if (desk?.work) fs.rmSync(desk.work, { recursive: true, force: true })
}

// "线上" as the counters of 发布管理 show it: 总数量, 成功, 失败, 未处理.
export async function onlineCounters(page) {
  const text = (await page.locator('.counter-group').first().innerText()).replace(/\s+/g, ' ')
  const value = (label) => Number(text.match(new RegExp(`(\\d+) ${label}`))?.[1])
  return { total: value('总数量'), ok: value('成功'), failed: value('失败'), waiting: value('未处理') }
}

export async function countersReach(page, expected, what, ms = 90000) {
  await waitFor(async () => JSON.stringify(await onlineCounters(page)) === JSON.stringify(expected), what, ms).catch(async (e) => {
    throw new Error(`${e.message}: ${JSON.stringify(await onlineCounters(page))}`)
  })
}

// Fails unless the element lies wholly inside the viewport and is what a click at its centre
// hits: not cut off by the window, not covered by a fixed column or a panel. A loading mask
// or a closing dialog is given a few seconds to go.
export async function assertReachable(locator, what, ms = 5000) {
  const until = Date.now() + ms
  for (;;) {
    const seen = await reachability(locator)
    if (seen.inside && seen.hit) return
    if (Date.now() < until) {
      await sleep(100)
      continue
    }
    if (!seen.inside) throw new Error(`${what} lies outside the viewport at ${seen.rect}`)
    throw new Error(`${what} at ${seen.rect} is covered by ${seen.covering}`)
  }
}

function reachability(locator) {
  return locator.evaluate((el) => {
    const r = el.getBoundingClientRect()
    const inside = r.width > 0 && r.height > 0 && r.left >= 0 && r.top >= 0 && r.right <= innerWidth && r.bottom <= innerHeight
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2)
    return {
      inside,
      hit: !!hit && (hit === el || el.contains(hit)),
      rect: [r.left, r.top, r.right, r.bottom].map(Math.round).join(','),
      covering: hit ? hit.outerHTML.slice(0, 120) : 'nothing',
    }
  })
}
