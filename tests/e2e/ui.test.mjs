// The interface in headless Chromium against the real program, MariaDB, Redis and a fake ERP.
import { after, before, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import http from 'node:http'
import { FakeErp, Server, artifactFolder, freePort, launchBrowser, screenshot, waitFor } from './harness.mjs'

// Other runs may share the database: our account, shop ids and names are this run's own.
const RUN = 100000 + Math.floor(Math.random() * 800000)
const COOKIE = 'a=1; b=2'
const ACCOUNT_NAME = `seller${RUN}`
const SHOPS = [
  { id: RUN + 1, name: '华东旗舰店', platform: 'poptemu', label: 'TM半托' },
  { id: RUN + 2, name: '华南专营店', platform: 'shein', label: '希音' },
  { id: RUN + 3, name: '西南折扣店', platform: 'tiktok', label: 'TK站点' },
]
const ACCOUNT = {
  code: 0,
  data: {
    account: ACCOUNT_NAME,
    id: 77,
    shopMap: Object.fromEntries([
      ['0', { id: 0, name: '全部', platform: '' }],
      ...SHOPS.map((s) => [String(s.id), { id: s.id, name: s.name, platform: s.platform, puid: 77, merchantId: `m${s.id}` }]),
    ]),
  },
}
const [A, B, C] = SHOPS.map((s) => s.name)

let erp, server, browser, page

// A failing step leaves a picture of the page behind.
function step(name, fn) {
  test(name, async () => {
    try {
      await fn()
    } catch (error) {
      await screenshot(page, `failed-${name.slice(0, 40).replace(/[^\p{L}\p{N}]+/gu, '-')}`).catch(() => {})
      throw error
    }
  })
}

async function notice(text) {
  await page.locator('.el-message').filter({ hasText: text }).first().waitFor({ timeout: 10000 })
}

// Pictures are taken once the notices have gone, so they show the screen itself.
async function snap(name) {
  await waitFor(async () => (await page.locator('.el-message').count()) === 0, 'the notices gone', 10000).catch(() => {})
  await screenshot(page, name)
}

async function menu(name) {
  await page.getByRole('menuitem', { name }).click()
}

function shopRow(text) {
  return page.locator('.shops-table .el-table__body tr').filter({ hasText: text })
}

const ourRows = () => shopRow(ACCOUNT_NAME)

async function confirmBox(answer) {
  const box = page.locator('.el-message-box')
  await box.waitFor()
  assert.equal((await box.locator('.el-message-box__title').innerText()).trim(), '提示')
  await box.getByRole('button', { name: answer }).click()
  await box.waitFor({ state: 'hidden' })
}

function switchOf(key) {
  return page.locator(`.el-switch[data-key="${key}"]`)
}

async function isOn(locator) {
  return (await locator.getAttribute('class')).includes('is-checked')
}

before(async () => {
  artifactFolder('ui')
  erp = await FakeErp.start({ [COOKIE]: ACCOUNT })
  server = await Server.start({ erp })
  // Every run starts from no shops and no stored settings for the fake account's shops.
  await server.sql('DELETE FROM fa_shop')
  await server.sql(`DELETE FROM fa_config WHERE rule IN (${SHOPS.map((s) => `'${s.id}'`).join(',')})`)
  server.redis('DEL', 'sse_list', 'sse_queue_list', 'SSE_RECENT_LINES')
  browser = await launchBrowser()
  page = await browser.newPage({ viewport: { width: 1500, height: 900 } })
  await page.goto(server.url)
})

after(async () => {
  await browser?.close()
  await server?.stop()
  await erp?.stop()
})

describe('page frame', () => {
  step('six menu entries in order, shops first', async () => {
    await page.getByRole('menuitem', { name: '系统设置' }).waitFor()
    const entries = await page.locator('.menu .el-menu-item').allInnerTexts()
    assert.deepEqual(entries.map((t) => t.trim()), ['店铺管理', '本地上架', '云端上架', 'AI标题', 'AI生图', '系统设置'])
    assert.equal((await page.locator('.header-title').innerText()).trim(), '店铺管理')
  })

  step('the menu answers the keyboard as well as the mouse', async () => {
    await page.getByRole('menuitem', { name: '系统设置' }).focus()
    await page.keyboard.press('Enter')
    await page.locator('.header-title').filter({ hasText: '系统设置' }).waitFor()
    await page.getByRole('menuitem', { name: '店铺管理' }).focus()
    await page.keyboard.press(' ')
    await page.locator('.header-title').filter({ hasText: '店铺管理' }).waitFor()
  })

  step('a reload keeps working on the cookie the first visit set', async () => {
    assert.equal(new URL(page.url()).search, '')
    await page.reload()
    await page.locator('.shops-table').waitFor()
    const r = await page.evaluate(async () => (await fetch('/api/App/GetHidenStatus', {
      method: 'POST',
      headers: { 'X-Quvix-Token': document.querySelector('meta[name="quvix-token"]').content },
      body: '{}',
    })).json())
    assert.equal(r.status, 1)
  })
})

describe('without a window', () => {
  step('the dialogs answer as failed ones', async () => {
    assert.equal(await server.call('SelectImageFolder'), '选择文件夹出错')
    assert.equal(await server.call('SelectTitleFile'), '')
  })
})

describe('window mode without a display', () => {
  step('runs headless and prints the address that opens the page', async () => {
    const headless = await Server.start({ ui: 'window', instance: 7, env: { DISPLAY: '', WAYLAND_DISPLAY: '' } })
    try {
      await waitFor(() => /界面地址: \S+/.test(headless.output()), 'the printed address')
      const address = headless.output().match(/界面地址: (\S+)/)?.[1]
      assert.equal(address, headless.url)
      const other = await browser.newPage()
      await other.goto(address)
      await other.getByRole('menuitem', { name: '店铺管理' }).waitFor()
      await other.close()
    } finally {
      await headless.stop()
    }
  })
})

describe('shops', () => {
  step('add: an empty name warns, a name adds a placeholder, a second placeholder is refused', async () => {
    await menu('店铺管理')
    await page.getByRole('button', { name: '添加' }).click()
    const dialog = page.locator('.el-dialog').filter({ hasText: '添加店铺' })
    await dialog.getByRole('button', { name: '确定' }).click()
    await notice('请填写完整信息')
    await dialog.locator('input').fill('新店铺')
    await dialog.getByRole('button', { name: '确定' }).click()
    await notice('添加成功')
    await shopRow('新店铺').waitFor()
    assert.match(await shopRow('新店铺').innerText(), /未登录/)

    await page.getByRole('button', { name: '添加' }).click()
    await dialog.locator('input').fill('又一个')
    await dialog.getByRole('button', { name: '确定' }).click()
    await notice('请先填充其他店铺数据')
    await dialog.getByRole('button', { name: '取消' }).click()
  })

  step('a pasted two-column cookie brings the account’s three shops, logged in', async () => {
    await shopRow('新店铺').getByRole('button', { name: '编辑CK' }).click()
    const dialog = page.locator('.el-dialog').filter({ hasText: '编辑CK信息' })
    const box = dialog.locator('textarea')
    assert.equal(await box.inputValue(), '')
    assert.equal(await box.getAttribute('rows'), '14')
    await box.fill('a\n1\nb\n2\n')
    await dialog.getByRole('button', { name: '保存' }).click()
    await notice('操作成功')
    for (const shop of SHOPS) {
      await shopRow(shop.name).waitFor()
      const text = await shopRow(shop.name).innerText()
      assert.match(text, /已登录/)
      assert.match(text, new RegExp(shop.label))
      assert.match(text, new RegExp(ACCOUNT_NAME))
      assert.match(text, new RegExp(String(shop.id)))
    }
    assert.equal(await shopRow('新店铺').count(), 0)

    // The stored cookie never comes back: the box opens empty again.
    await shopRow(A).getByRole('button', { name: '编辑CK' }).click()
    assert.equal(await box.inputValue(), '')
    await dialog.getByRole('button', { name: '取消' }).click()
  })

  step('a refused cookie is reported and changes nothing', async () => {
    await shopRow(B).getByRole('button', { name: '编辑CK' }).click()
    const dialog = page.locator('.el-dialog').filter({ hasText: '编辑CK信息' })
    await dialog.locator('textarea').fill('x=unknown; y=1')
    await dialog.getByRole('button', { name: '保存' }).click()
    await notice('ck校验失败，请重新导入')
    await dialog.getByRole('button', { name: '取消' }).click()
    assert.equal(await ourRows().count(), 3)
  })

  step('switching a shop on shows the notice and leaves it the only one on', async () => {
    await shopRow(A).locator('.used-switch').click()
    await notice('状态更新成功')
    await waitFor(async () => await isOn(shopRow(A).locator('.used-switch')), 'the switch on')
    assert.equal(await isOn(shopRow(B).locator('.used-switch')), false)
    const active = await server.call('LoadShopData')
    assert.equal(active.status, 1)
  })

  step('a refused switch flips back', async () => {
    // The row goes away behind the page's back, so the program refuses the switch.
    await server.sql(`DELETE FROM fa_shop WHERE shop_id = ${SHOPS[2].id}`)
    await shopRow(C).locator('.used-switch').click()
    await notice('账号不存在')
    await waitFor(async () => !(await isOn(shopRow(C).locator('.used-switch'))), 'the switch back off')
    await page.getByRole('button', { name: '刷新' }).click()
    await waitFor(async () => (await shopRow(C).count()) === 0, 'the deleted row gone')
  })

  step('edit changes name and type', async () => {
    await shopRow(B).getByRole('button', { name: '编辑', exact: true }).click()
    const dialog = page.locator('.el-dialog').filter({ hasText: '编辑店铺信息' })
    const labels = await dialog.locator('.el-radio').allInnerTexts()
    assert.deepEqual(labels.map((t) => t.trim()), ['TM全托', 'TM半托', 'TM本土', 'SMT全托', '希音', 'TK站点', 'TK全托', 'MKD全球', 'XP全托', 'OZ全托', 'TK全球', 'XP普通'])
    await dialog.locator('.el-form-item').filter({ hasText: '店铺名称' }).locator('input').fill('改名旗舰店')
    await dialog.locator('.el-radio').filter({ hasText: 'OZ全托' }).click()
    await dialog.getByRole('button', { name: '保存' }).click()
    await notice('操作成功')
    await shopRow('改名旗舰店').waitFor()
    assert.match(await shopRow('改名旗舰店').innerText(), /OZ全托/)
  })

  step('the search box filters the loaded rows by account or name', async () => {
    const search = page.getByPlaceholder('搜索账号或名称')
    const shown = () => page.locator('.shops-table .el-table__body tr').count()
    for (const [text, rows] of [['改名旗舰', 1], [ACCOUNT_NAME, 2], [String(SHOPS[0].id), 1], ['没有这个', 0]]) {
      await search.fill(text)
      await waitFor(async () => (await shown()) === rows, `${rows} rows for "${text}"`)
    }
    await search.fill('')
    await waitFor(async () => (await ourRows().count()) === 2, 'every row again')
    await snap('shops')
  })

  step('a cut name shows whole on hover; on a narrow window the actions stay in view while the list scrolls', async () => {
    const long = `${A}-${'很长的店铺名字'.repeat(4)}`
    await server.sql(`UPDATE fa_shop SET shop_name = '${long}' WHERE shop_id = ${SHOPS[0].id}`)
    await page.setViewportSize({ width: 900, height: 700 })
    try {
      await page.getByRole('button', { name: '刷新' }).click()
      const cell = shopRow(long).locator('td.column-shop_name .cell')
      await cell.waitFor()
      assert.notEqual(await cell.innerText(), '', 'the cell shows the start of the name')
      await cell.hover()
      await page.locator('.el-popper').filter({ hasText: long }).waitFor()
      await page.mouse.move(0, 0)
      await page.locator('.el-popper').filter({ hasText: long }).waitFor({ state: 'hidden' })
      // A short cell gives no tooltip.
      await shopRow('改名旗舰店').locator('td.column-shop_name .cell').hover()
      await page.waitForTimeout(300)
      assert.equal(await page.locator('.el-popper:visible').count(), 0)

      const table = page.locator('.shops-table')
      const edge = async (locator) => (await locator.boundingBox()).x + (await locator.boundingBox()).width
      const actions = page.locator('.shops-table .el-table__header th').filter({ hasText: '操作' })
      assert.ok(Math.abs((await edge(actions)) - (await edge(table))) <= 1, 'the actions column sits at the right edge')
      assert.match(await table.getAttribute('class'), /is-scrolling-left/)
      await page.locator('.shops-table .el-table__body-wrapper').evaluate((box) => (box.scrollLeft = box.scrollWidth))
      await waitFor(async () => /is-scrolling-right/.test(await table.getAttribute('class')), 'scrolled to the right end')
      assert.ok(Math.abs((await edge(actions)) - (await edge(table))) <= 1, 'the actions column still at the right edge')
    } finally {
      await page.setViewportSize({ width: 1500, height: 900 })
      await server.sql(`UPDATE fa_shop SET shop_name = '${A}' WHERE shop_id = ${SHOPS[0].id}`)
      await page.getByRole('button', { name: '刷新' }).click()
    }
  })

  step('a cold start never shows the list as empty before the program has answered', async () => {
    const context = await browser.newContext({ viewport: { width: 1500, height: 900 } })
    try {
      const cold = await context.newPage()
      // Every frame from the start notes whether the empty text or a row is on screen.
      await cold.addInitScript(() => {
        window.__frames = []
        const look = () => {
          const empty = document.querySelector('.shops-table .el-table__empty-text')
          window.__frames.push({ empty: empty?.textContent?.trim() ?? '', rows: document.querySelectorAll('.shops-table .el-table__body tr').length })
          if (window.__frames.length < 600) requestAnimationFrame(look)
        }
        requestAnimationFrame(look)
      })
      await cold.goto(server.url)
      await cold.locator('.shops-table .el-table__body tr').first().waitFor()
      const frames = await cold.evaluate(() => window.__frames)
      const firstRow = frames.findIndex((f) => f.rows > 0)
      assert.deepEqual(frames.slice(0, firstRow).filter((f) => f.empty), [])
      // The pager follows the table.
      await cold.locator('.pager').waitFor()
    } finally {
      await context.close()
    }
  })

  step('delete asks first; cancelling keeps the row, confirming removes it', async () => {
    await shopRow('改名旗舰店').getByRole('button', { name: '删' }).click()
    await page.locator('.el-message-box').filter({ hasText: '确定要删除该数据吗？' }).waitFor()
    await confirmBox('取消')
    assert.equal(await shopRow('改名旗舰店').count(), 1)
    await shopRow('改名旗舰店').getByRole('button', { name: '删' }).click()
    await confirmBox('确定')
    await notice('删除成功')
    await waitFor(async () => (await shopRow('改名旗舰店').count()) === 0, 'the row gone')
    assert.equal(await shopRow(A).count(), 1)
  })
})

describe('upload settings', () => {
  async function openLocalSettings() {
    await menu('本地上架')
    await page.getByRole('tab', { name: '上架设置' }).click()
    await switchOf('english_title').waitFor()
  }

  async function setSwitch(key, on) {
    if ((await isOn(switchOf(key))) !== on) await switchOf(key).click()
  }

  async function setNumber(key, value) {
    const input = page.locator(`[data-key="${key}"] input`)
    await input.fill(String(value))
    await input.blur()
  }

  step('the local-upload form is saved and comes back after a reload', async () => {
    await openLocalSettings()
    assert.equal(await page.locator('input[data-key="qiniu_appkey"]').getAttribute('type'), 'password')
    for (const key of ['english_title', 'use_huohao', 'use_rand_lunbo', 'save_to_draft']) await setSwitch(key, true)
    await setNumber('publish_speed', 30)
    await setNumber('del_image_speed', 120)
    await page.locator('[data-key="gallery_type"] .el-radio').filter({ hasText: '聚合图床' }).click()
    await page.locator('input[data-key="qiniu_appkey"]').fill('token-123')
    await page.getByRole('button', { name: '保存设置' }).click()
    await notice('操作成功')
    await snap('local-upload-settings')

    await page.reload()
    await openLocalSettings()
    await waitFor(async () => (await page.locator('[data-key="publish_speed"] input').inputValue()) === '30', 'the saved interval')
    assert.equal(await page.locator('[data-key="del_image_speed"] input').inputValue(), '120')
    for (const key of ['english_title', 'use_huohao', 'use_rand_lunbo', 'save_to_draft']) assert.equal(await isOn(switchOf(key)), true, key)
    for (const key of ['del_local_image', 'use_qiniu_cos', 'public_description']) assert.equal(await isOn(switchOf(key)), false, key)
    assert.equal(await page.locator('[data-key="gallery_type"] .el-radio.is-checked').innerText(), '聚合图床')
    // The key is never sent back: the field only shows that one is stored.
    const key = await page.locator('input[data-key="qiniu_appkey"]').inputValue()
    assert.ok(key.length > 0)
    assert.notEqual(key, 'token-123')
  })

  step('the aggregate host needs its token before anything is sent', async () => {
    await page.locator('[data-key="gallery_type"] .el-radio').filter({ hasText: '聚合图床' }).click()
    await page.locator('input[data-key="qiniu_appkey"]').fill('')
    await page.getByRole('button', { name: '保存设置' }).click()
    await notice('聚合图床,必须填写token')
    await page.locator('[data-key="gallery_type"] .el-radio').filter({ hasText: '七牛云' }).click()
  })

  step('ordinary publishing refuses an interval under 5 seconds with the program’s message', async () => {
    // Object storage allows any interval; switching it off again leaves the short one to refuse.
    await setSwitch('use_qiniu_cos', true)
    await setNumber('publish_speed', 3)
    await setSwitch('use_qiniu_cos', false)
    await page.getByRole('button', { name: '保存设置' }).click()
    await notice('普通发布方式,发布间隔必须大于6s')
  })

  step('the draft-box switches are saved and come back', async () => {
    await menu('云端上架')
    await page.getByRole('tab', { name: '上架设置' }).click()
    await switchOf('public_description_yun').waitFor()
    await setSwitch('public_description_yun', true)
    await setSwitch('save_to_draft_yun', false)
    await page.getByRole('button', { name: '保存设置' }).click()
    await notice('保存成功')
    await page.reload()
    await menu('云端上架')
    await page.getByRole('tab', { name: '上架设置' }).click()
    await waitFor(async () => await isOn(switchOf('public_description_yun')), 'the saved switch')
    assert.equal(await isOn(switchOf('save_to_draft_yun')), false)
  })
})

describe('system settings', () => {
  step('the SQL console warns on empty input and reports the outcome', async () => {
    await menu('系统设置')
    await page.getByRole('button', { name: '执行', exact: true }).click()
    await notice('请输入sql')
    const box = page.getByPlaceholder('请输入 SQL 语句')
    // A statement that changes data is confirmed first; cancelling runs nothing.
    const update = `UPDATE fa_shop SET total_num = 7 WHERE shop_id = ${SHOPS[0].id}`
    await box.fill(update)
    await page.getByRole('button', { name: '执行', exact: true }).click()
    await confirmBox('取消')
    assert.notEqual(Number((await server.call('FetchShopList', { currentPage: 1, pageSize: 50 })).data.find((s) => Number(s.shop_id) === SHOPS[0].id)?.total_num), 7)
    await page.getByRole('button', { name: '执行', exact: true }).click()
    await confirmBox('确定')
    await notice('执行成功：影响 1 行')
    // What a statement reads is shown beneath it.
    await box.fill('SELECT 1 AS one')
    await page.getByRole('button', { name: '执行', exact: true }).click()
    await notice('执行成功：影响 0 行，读取 1 行')
    await page.locator('.sql-result').getByText('共 1 行').waitFor({ timeout: 10000 })
    assert.equal(await page.locator('.sql-result th').filter({ hasText: 'one' }).count(), 1)
    assert.equal(await page.locator('.el-message-box').count(), 0)
    await box.fill('UPDATE no_such_table SET x = 1')
    await page.getByRole('button', { name: '执行', exact: true }).click()
    await confirmBox('确定')
    await notice('执行 SQL 失败: ')
    assert.equal(await page.getByRole('button', { name: '同步模型1' }).count(), 1)
    assert.equal(await page.getByRole('button', { name: '同步模型2' }).count(), 1)
    await snap('system')
  })
})

describe('progress events', () => {
  const lineRe = (tag) => new RegExp(`^\\d{2}:\\d{2}:\\d{2} - \\[${tag}\\] 第\\d+行$`)

  step('draft-box lines reach the draft-box log with the time, and it keeps the latest 300', async () => {
    // No active shop: the statistics service stays quiet and the counters are ours alone.
    const shops = await server.call('FetchShopList', { currentPage: 1, pageSize: 10 })
    for (const shop of shops.data ?? []) await server.call('UpdateShopUsedStatus', { id: shop.id, isnowused: 0 })
    await menu('云端上架')
    await page.getByRole('tab', { name: '上架设置' }).click()
    const log = page.locator('.draft-log .log-line')
    server.redis('RPUSH', 'sse_list', ...Array.from({ length: 310 }, (_, i) => `[YUNUP] 第${i + 1}行`))
    await waitFor(async () => (await log.last().innerText()).endsWith('第310行'), 'the 310th line', 40000)
    const lines = await log.allInnerTexts()
    assert.equal(lines.length, 300)
    assert.ok(lines[0].endsWith('第11行'))
    for (const line of lines) assert.match(line, lineRe('YUNUP'))
  })

  step('local-upload lines go to the local-upload log only; counters follow their message', async () => {
    server.redis('RPUSH', 'sse_list', '[LOCALUP] 第1行')
    const counters = (msgtype, values) =>
      JSON.stringify({ msgtype, datatype: 'data_json', childtype: 'tasknum', taskinfo: { total: '', ...Object.fromEntries(values.map((v, i) => [`task${i}`, v])) } })
    server.redis('RPUSH', 'sse_queue_list', counters('msg_yunup', [1, 2, 3, 4, 5, 15, 0, 0]))
    server.redis('RPUSH', 'sse_queue_list', counters('msg_localup', [3, 4, 5, 12, 6, 7, 8, 21]))
    const draftCounters = page.locator('.el-card').filter({ hasText: '运行日志' }).locator('.counter')
    await waitFor(async () => (await draftCounters.first().innerText()).startsWith('15'), 'the draft-box counters')
    assert.deepEqual((await draftCounters.allInnerTexts()).map((t) => t.replace(/\s+/g, ' ').trim()), ['15 总任务', '1 未处理', '2 任务1', '3 任务2', '4 任务3', '5 成功'])
    await snap('draft-box-settings')
    assert.ok(!(await page.locator('.draft-log').innerText()).includes('LOCALUP'))

    await menu('本地上架')
    await page.getByRole('tab', { name: '发布管理' }).click()
    await waitFor(async () => (await page.locator('.local-log .log-line').count()) === 1, 'the local line')
    assert.match(await page.locator('.local-log .log-line').innerText(), lineRe('LOCALUP'))
    // The second counter message leaves Redis a second after the first.
    const groups = async () => (await page.locator('.counter-group').allInnerTexts()).map((g) => g.replace(/\s+/g, ' ').trim())
    const expected = ['线上 12 总数量 4 成功 5 失败 3 未处理', '草稿 21 总数量 7 成功 8 失败 6 未处理']
    await waitFor(async () => (await groups()).join() === expected.join(), 'the local-upload counters', 10000).catch(() => {})
    assert.deepEqual(await groups(), expected)
    await snap('local-upload-publish')
  })
})

describe('origin guard', () => {
  // A page served from another port on this machine, as any site the seller visits would be.
  async function foreignPage(use) {
    const port = await freePort()
    const foreign = http.createServer((_, res) => {
      res.setHeader('Content-Type', 'text/html; charset=utf-8')
      res.end('<!doctype html><title>foreign</title>')
    })
    await new Promise((resolve) => foreign.listen(port, '127.0.0.1', resolve))
    const other = await browser.newPage()
    try {
      await other.goto(`http://127.0.0.1:${port}/`)
      await use(other)
    } finally {
      await other.close()
      foreign.close()
    }
  }

  step('a page on another port cannot call a method, even knowing the token', async () => {
    await foreignPage(async (other) => {
      const target = `${server.origin}/api/App/ExecuteSQL`
      const outcome = await other.evaluate(
        async ({ target, token, shopId }) => {
          const sql = JSON.stringify({ sqlQuery: `UPDATE fa_shop SET shop_name = 'taken' WHERE shop_id = ${shopId}` })
          const results = []
          try {
            const r = await fetch(target, { method: 'POST', headers: { 'Content-Type': 'application/json', 'X-Quvix-Token': token }, body: sql })
            results.push(`answered ${r.status}`)
          } catch {
            results.push('blocked')
          }
          // A simple request goes out without asking first; the program must still refuse it.
          await fetch(target, { method: 'POST', mode: 'no-cors', body: sql }).catch(() => {})
          await fetch(target, { method: 'POST', mode: 'no-cors', credentials: 'include', body: sql }).catch(() => {})
          return results
        },
        { target, token: server.token, shopId: SHOPS[0].id },
      )
      assert.deepEqual(outcome, ['blocked'])
      const shops = await server.call('FetchShopList', { currentPage: 1, pageSize: 10 })
      assert.ok(shops.data.every((s) => s.shop_name !== 'taken'))
    })
  })

  step('a page on another port cannot read the progress stream, even knowing the token', async () => {
    await foreignPage(async (other) => {
      const outcome = await other.evaluate(
        async ({ origin, token }) => {
          // The program sends an event every second to a stream it lets through.
          const attempt = (url, init) =>
            new Promise((resolve) => {
              const source = new EventSource(url, init)
              source.addEventListener('gamelog', () => (source.close(), resolve('read')))
              source.onerror = () => (source.close(), resolve('refused'))
            })
          return [
            await attempt(`${origin}/subscribe/sysenv`),
            await attempt(`${origin}/subscribe/sysenv?token=${token}`),
            await attempt(`${origin}/subscribe/sysenv`, { withCredentials: true }),
          ]
        },
        { origin: server.origin, token: server.token },
      )
      assert.deepEqual(outcome, ['refused', 'refused', 'refused'])
    })
  })
})
