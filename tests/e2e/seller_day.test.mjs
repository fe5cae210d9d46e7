// A seller's day on a 1366×768 laptop: the active shop, what the confirmations say, failures
// explained where the seller looks. Against the real program and the fake ERP.
import { after, before, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { FakeErp, Server, artifactFolder, assertReachable, launchBrowser, pageSteps, sellerAccount } from './harness.mjs'

const RUN = 200000 + Math.floor(Math.random() * 700000)
const COOKIE = 'sid=day; token=1'
const SHOPS = [
  { id: RUN + 1, name: '晨光旗舰店', platform: 'poptemu' },
  { id: RUN + 2, name: '晚霞专营店', platform: 'shein' },
]
const NO_SHOP = '请先在店铺管理启用店铺'

let erp, server, browser, page
const { notice, snap, step, confirmBox } = pageSteps(() => page, test)

const menu = (name) => page.getByRole('menuitem', { name }).click()
const tab = (name) => page.getByRole('tab', { name }).click()
const shopRow = (text) => page.locator('.shops-table .el-table__body tr').filter({ hasText: text })

before(async () => {
  artifactFolder('seller-day')
  erp = await FakeErp.start({ [COOKIE]: sellerAccount(`day${RUN}`, 91, SHOPS) })
  server = await Server.start({ erp, instance: 10 })
  server.redis('FLUSHDB')
  for (const table of ['fa_shop', 'fa_producttask', 'fa_imagegroup', 'fa_imagetask']) await server.sql(`DELETE FROM ${table}`)
  browser = await launchBrowser()
  page = await browser.newPage({ viewport: { width: 1366, height: 768 } })
  await page.goto(server.url)
})

after(async () => {
  await browser?.close()
  await server?.stop()
  await erp?.stop()
})

describe('the active shop', () => {
  step('without one, every shop-bound screen says so and leads to 店铺管理', async () => {
    await page.locator('[data-key="header-shop"]').filter({ hasText: '未启用店铺' }).waitFor()
    for (const [screen, tabName] of [
      ['本地上架', '失败列表'],
      ['云端上架', '产品列表'],
    ]) {
      await menu(screen)
      const alert = page.locator('[data-key="no-shop"]')
      await alert.filter({ hasText: NO_SHOP }).waitFor()
      await tab(tabName)
      await page.locator('.el-tab-pane:visible .el-table__empty-text').filter({ hasText: NO_SHOP }).waitFor()
      await snap(`no-shop-${screen}`)
      await alert.getByRole('button', { name: '去店铺管理' }).click()
      assert.equal((await page.locator('.header-title').innerText()).trim(), '店铺管理')
    }
  })

  step('adding a shop says what will happen, then names the shops the cookie brought', async () => {
    await page.getByRole('button', { name: '添加' }).click()
    const add = page.locator('.el-dialog').filter({ hasText: '添加店铺' })
    assert.match(await add.locator('[data-key="add-hint"]').innerText(), /编辑CK.*Cookie/s)
    await add.locator('input').fill('我的店')
    await add.getByRole('button', { name: '确定' }).click()
    await notice('添加成功')
    await shopRow('我的店').getByRole('button', { name: '编辑CK' }).click()
    const ck = page.locator('.el-dialog').filter({ hasText: '编辑CK信息' })
    assert.match(await ck.locator('textarea').getAttribute('placeholder'), /Cookie/)
    await ck.locator('textarea').fill(COOKIE)
    await ck.getByRole('button', { name: '保存' }).click()
    await notice(`操作成功，已添加 2 个店铺: ${SHOPS[0].name}、${SHOPS[1].name}`)
    await shopRow(SHOPS[1].name).waitFor()
  })

  step('the 启用状态 switch is whole and usable at 1366×768, and the header names the shop', async () => {
    const row = shopRow(SHOPS[0].name)
    const header = page.locator('.shops-table .el-table__header th').filter({ hasText: '启用状态' })
    await assertReachable(header, 'the 启用状态 header')
    await assertReachable(row.locator('.el-switch__core'), 'the 启用状态 switch')
    for (const name of ['编辑', '编辑CK', '读条数', '读详情', '删']) await assertReachable(row.getByRole('button', { name, exact: true }), name)
    await row.locator('.el-switch__core').click()
    await notice('状态更新成功')
    await page.locator('[data-key="header-shop"]').filter({ hasText: new RegExp(`${SHOPS[0].name}.*\\(${SHOPS[0].id}\\)`) }).waitFor()
    await snap('shops-1366')
    await menu('本地上架')
    await page.locator('[data-key="header-shop"]').filter({ hasText: SHOPS[0].name }).waitFor()
    assert.equal(await page.locator('[data-key="no-shop"]').count(), 0)
  })
})

describe('nothing destroyed or multiplied by surprise', () => {
  const FOLDER = '/srv/photos/spring'
  const SHOP = () => SHOPS[0].id
  const input = (key) => page.locator(`input[data-key="${key}"]`)
  const button = (name) => page.getByRole('button', { name, exact: true })
  // The box asking `question` shows `scope` too; cancelling it leaves everything as it was.
  async function asked(question, scope) {
    const box = page.locator('.el-message-box').filter({ hasText: question })
    await box.waitFor()
    assert.ok((await box.innerText()).includes(scope), `${await box.innerText()} names ${scope}`)
    await confirmBox(question, '取消')
  }

  before(async () => {
    // Three models of the folder already went in: two published, one refused.
    const group = (i) => RUN * 10 + i
    await server.sql(
      `INSERT INTO fa_producttask (shop_id, quote_id, group_id, newxinghao, status) VALUES ` +
        [1, 1, 2].map((status, i) => `(${SHOP()}, 'Q1', ${group(i)}, 'S-${i + 1}', ${status})`).join(', '),
    )
    await server.sql(
      `INSERT INTO fa_imagetask (shop_id, group_id, parent_path, localpath) VALUES ` +
        [0, 1, 2].flatMap((i) => [1, 2].map((n) => `(${SHOP()}, ${group(i)}, '${FOLDER}/', 'S-${i + 1}-${n}.jpg')`)).join(', '),
    )
    // The draft box: three goods still to go through, one finished.
    await server.sql(
      `INSERT INTO fa_productbox (shop_id, goods_id, step_status) VALUES ` + [0, 1, 3, 4].map((step, i) => `(${SHOP()}, 'G${RUN}${i}', ${step})`).join(', '),
    )
  })

  step('the publish form is checked before any question is asked', async () => {
    await menu('本地上架')
    await tab('发布管理')
    const cases = [
      [{}, '请先输入引用ID'],
      [{ quote_id: 'Q1' }, '请先选择图片路径'],
      [{ image_path: FOLDER }, '请先选择标题路径'],
      [{ excel_path: '/srv/titles.xlsx', lunbo_order: '第一张,第二张' }, '轮播图顺序格式错误'],
      [{ lunbo_order: '1#2|3', chima_order: '1,1' }, 'SKU顺序格式错误'],
    ]
    for (const [fields, message] of cases) {
      for (const [key, value] of Object.entries(fields)) await input(key).fill(value)
      await button('1.发布产品').click()
      await notice(message)
      assert.equal(await page.locator('.el-message-box').count(), 0, `no question after ${message}`)
    }
    await input('chima_order').fill('1#1')
  })

  step('a folder already submitted for the shop is named with its count before it goes again', async () => {
    await button('1.发布产品').click()
    await asked('确定要发布该产品吗？', '该图片文件夹在本店铺已提交过 3 个型号（排队或未上架 1 个，已上架 2 个）')
  })

  step('2.清除缓存 counts what it would delete', async () => {
    await button('2.清除缓存').click()
    await asked('您确定要清空本地缓存数据吗？', '将删除本店铺本地上架的全部 3 个产品（其中失败列表 1 个）、6 个图片任务和计数')
  })

  step('失败列表 names the selected products', async () => {
    await tab('失败列表')
    const rows = page.locator('.failed-table .el-table__body-wrapper tbody tr')
    await rows.filter({ hasText: 'S-3' }).locator('.el-checkbox').click()
    await page.locator('.failed-list').getByRole('button', { name: '删除' }).click()
    await asked('确定要删除这些数据吗？', '将删除选中的 1 个产品（S-3）')
    assert.equal(await rows.count(), 1)
  })

  step('2.开始任务 with nothing selected says it publishes all the shop’s unfinished goods', async () => {
    await menu('云端上架')
    await tab('产品列表')
    await page.locator('.draft-goods-table tbody tr').first().waitFor()
    await button('2.开始任务').click()
    await asked('确定要发布该数据吗？', '未选择商品，将发布全部 3 条')
    await button('删除全部…').click()
    await asked('确定要删除全部云端商品吗？', '将删除本店铺的全部 4 个云端商品')
  })
})

describe('failures explained where the seller looks', () => {
  const REASON = '商品属性[材质]不能为空'
  const logLines = (name) => page.locator(`.${name} .log-line`)
  const push = (...lines) => server.redis('RPUSH', 'sse_list', ...lines)

  step('失败列表 shows each refused product’s reason', async () => {
    await server.sql(`UPDATE fa_producttask SET fail_reason = '${REASON}' WHERE newxinghao = 'S-3' AND shop_id = ${SHOPS[0].id}`)
    await menu('本地上架')
    await tab('失败列表')
    await page.locator('.failed-list').getByRole('button', { name: '刷新' }).click()
    const row = page.locator('.failed-table .el-table__body-wrapper tbody tr').filter({ hasText: 'S-3' })
    await row.locator('.fail-reason').filter({ hasText: REASON }).waitFor()
    await assertReachable(page.locator('.failed-table th').filter({ hasText: '失败原因' }), 'the 失败原因 header')
    await snap('failed-list-reason')
  })

  step('the log marks failures, follows the newest line and comes back after a reload', async () => {
    await tab('发布管理')
    push(...Array.from({ length: 40 }, (_, i) => `[LOCALUP]---进度 第${i + 1}行`), `[LOCALUP]---数据发布失败-group_id=7  ${REASON}`)
    const log = logLines('local-log')
    await log.filter({ hasText: REASON }).waitFor({ timeout: 20000 })
    assert.match(await log.filter({ hasText: REASON }).getAttribute('class'), /log-failure/)
    const panel = page.locator('.local-log')
    const followed = await panel.evaluate((el) => el.scrollHeight - el.scrollTop - el.clientHeight)
    assert.ok(followed < 8, `the newest line is in view (${followed}px below)`)

    // Scrolled up to read, the panel stays where the seller left it while lines arrive.
    await panel.evaluate((el) => (el.scrollTop = 0))
    push('[LOCALUP]---进度 又一行')
    await log.filter({ hasText: '又一行' }).waitFor({ timeout: 10000 })
    assert.equal(await panel.evaluate((el) => el.scrollTop), 0)

    await page.reload()
    await menu('本地上架')
    await log.filter({ hasText: REASON }).waitFor()
    assert.ok((await log.count()) >= 42, 'the lines before the reload are back')
  })

  step('each AI screen shows its own log lines and counts its own orders', async () => {
    await server.sql('DELETE FROM fa_title_order')
    await server.sql('DELETE FROM fa_image_ai_order')
    await server.sql(`INSERT INTO fa_title_order (xinghao, status) VALUES ${Array.from({ length: 40 }, (_, i) => `('T${i}', ${i % 2})`).join(', ')}`)
    await server.sql(
      `INSERT INTO fa_image_ai_order (xinghao, status, fail_reason) VALUES ('I1', 0, NULL), ('I2', 1, NULL), ('I3', 10, 'HTTP 401: the API key is invalid')`,
    )
    push('[AITITLE]标题生成失败 型号T1: 请求失败', '[AIIMAGE]---生图提交失败--id=3--HTTP 401: the API key is invalid')

    await menu('AI标题')
    await logLines('title-log').filter({ hasText: '标题生成失败' }).waitFor({ timeout: 20000 })
    assert.equal(await logLines('title-log').filter({ hasText: 'AIIMAGE' }).count(), 0)
    await page.locator('[data-key="stats"]').filter({ hasText: '总数量：40' }).waitFor()

    await menu('AI生图')
    await logLines('image-log').filter({ hasText: 'HTTP 401' }).waitFor()
    await page.locator('[data-key="stats"]').filter({ hasText: '总数 3 · 未处理 1 · 处理中 0 · 成功 1 · 失败 1' }).waitFor()
    await tab('处理结果')
    await page.locator('.fail-reason').filter({ hasText: 'HTTP 401: the API key is invalid' }).waitFor()
    await snap('ai-image-results')
  })
})

describe('honest states and counters', () => {
  step('after 4.取消任务 the queue is idle, the log says so and the waiting products are pointed to', async () => {
    await server.sql(`INSERT INTO fa_producttask (shop_id, quote_id, group_id, newxinghao, status) VALUES (${SHOPS[0].id}, 'Q1', 0, 'S-9', 0)`)
    // The two queues as an earlier batch left them: known, and empty.
    server.redis('SADD', 'qx:queues', 'upload_image', 'public_product')
    await menu('本地上架')
    await tab('发布管理')
    await page.getByRole('button', { name: '4.取消任务', exact: true }).click()
    await confirmBox('确定要取消当前所有任务吗？')
    await notice('操作成功')
    await page.locator('.queue-state').filter({ hasText: '空闲' }).waitFor({ timeout: 15000 })
    await page.locator('.local-log .log-line').last().filter({ hasText: '任务已取消' }).waitFor({ timeout: 15000 })
    await page.locator('[data-key="idle-note"]').filter({ hasText: '1 个未处理的产品' }).waitFor({ timeout: 30000 })
    await snap('cancelled')
  })
})

describe('选择 in a browser', () => {
  let root
  before(() => {
    root = fs.mkdtempSync(path.join(os.tmpdir(), 'quvix-picker-'))
    fs.mkdirSync(path.join(root, 'models', 'A1'), { recursive: true })
    fs.writeFileSync(path.join(root, 'titles.xlsx'), '')
    fs.writeFileSync(path.join(root, 'notes.txt'), 'never listed')
  })
  after(() => fs.rmSync(root, { recursive: true, force: true }))

  const choose = (label) => page.locator('.publish-form .el-form-item').filter({ hasText: label }).getByRole('button', { name: '选择' })
  const dialog = () => page.locator('.folder-picker')
  const entries = () => dialog().locator('.entry')

  step('图片路径 opens the page’s picker at the folder typed, and a sub-folder is chosen', async () => {
    await menu('本地上架')
    await tab('发布管理')
    await page.locator('input[data-key="image_path"]').fill(root)
    await choose('图片路径').click()
    await dialog().filter({ hasText: '选择图片文件夹' }).waitFor()
    await entries().filter({ hasText: 'models' }).waitFor()
    assert.deepEqual((await entries().allInnerTexts()).map((t) => t.trim()), ['models'])
    await entries().filter({ hasText: 'models' }).click()
    await entries().filter({ hasText: 'A1' }).waitFor()
    await dialog().getByRole('button', { name: '选择此文件夹' }).click()
    await dialog().waitFor({ state: 'hidden' })
    assert.equal(await page.locator('input[data-key="image_path"]').inputValue(), path.join(root, 'models'))
  })

  step('标题路径 lists folders and .xlsx sheets only, and a sheet is chosen', async () => {
    await page.locator('input[data-key="excel_path"]').fill(path.join(root, 'old.xlsx'))
    await choose('标题路径').click()
    await dialog().filter({ hasText: '选择Excel文件' }).waitFor()
    await entries().filter({ hasText: 'titles.xlsx' }).waitFor()
    assert.deepEqual((await entries().allInnerTexts()).map((t) => t.trim()), ['models', 'titles.xlsx'])
    await snap('picker-sheet')
    await entries().filter({ hasText: 'titles.xlsx' }).click()
    await dialog().waitFor({ state: 'hidden' })
    assert.equal(await page.locator('input[data-key="excel_path"]').inputValue(), path.join(root, 'titles.xlsx'))
  })

  step('the listing never carries a file’s contents', async () => {
    const listing = await server.call('ListFolder', { path: root, files: '1' })
    assert.equal(listing.status, 1)
    assert.ok(!JSON.stringify(listing).includes('never listed'))
    assert.deepEqual([listing.folders, listing.sheets], [['models'], ['titles.xlsx']])
  })
})

describe('every screen at 1366×768', () => {
  // Buttons, switches, column headers and log panels of the screen in view: each one scrolled to,
  // then inside the viewport and the element hit at its centre. Every problem is gathered before
  // failing.
  async function unreachable() {
    const main = page.locator('.el-main')
    const pane = main.locator('.el-tab-pane:visible').first()
    const scope = (await pane.count()) ? pane : main
    const targets = [
      ...(await scope.locator('button:visible').all()),
      ...(await scope.locator('.el-switch:visible .el-switch__core').all()),
      ...(await scope.locator('.el-table__header th:visible').all()),
      ...(await scope.locator('.log-panel:visible').all()),
    ]
    const problems = []
    for (const target of targets) {
      const name = (await target.innerText().catch(() => '')).trim() || (await target.getAttribute('class')) || '?'
      await target.scrollIntoViewIfNeeded().catch(() => {})
      await assertReachable(target, `"${name}"`, 1500).catch((e) => problems.push(e.message))
    }
    return problems
  }

  step('every button, switch and column header of every screen and tab is in view and not covered', async () => {
    const problems = []
    const screens = await page.locator('.menu .el-menu-item').allInnerTexts()
    for (const screen of screens.map((s) => s.trim())) {
      await menu(screen)
      await page.locator('.header-title').filter({ hasText: screen }).waitFor()
      const tabs = await page.locator('.el-main .el-tabs__item').allInnerTexts()
      for (const tabName of tabs.length ? tabs.map((t) => t.trim()) : [null]) {
        if (tabName) await tab(tabName)
        // Lists load when a tab opens: give them a moment, then wait for their loading masks to go.
        await page.waitForTimeout(800)
        await page.locator('.el-loading-mask:visible').first().waitFor({ state: 'hidden', timeout: 10000 }).catch(() => {})
        for (const problem of await unreachable()) problems.push(`${screen}${tabName ? ` › ${tabName}` : ''}: ${problem}`)
        await page.locator('.el-main').evaluate((el) => (el.scrollTop = 0))
        await snap(`tour-${screen}${tabName ? `-${tabName}` : ''}`)
      }
    }
    assert.deepEqual(problems, [])
  })
})

describe('an ERP that cannot be reached', () => {
  step('is named in the answer with the reason, not blamed on the cookie', async () => {
    const address = `http://127.0.0.1:${erp.port}`
    await erp.stop()
    for (let i = 0; i < 50 && (await fetch(`${address}/api/userInfo.json`).then(() => true, () => false)); i++)
      await new Promise((done) => setTimeout(done, 100))
    await menu('店铺管理')
    await shopRow(SHOPS[0].name).getByRole('button', { name: '编辑CK' }).click()
    const ck = page.locator('.el-dialog').filter({ hasText: '编辑CK信息' })
    await ck.locator('textarea').fill(COOKIE)
    await ck.getByRole('button', { name: '保存' }).click()
    await notice(`无法连接ERP服务器(${address}): 请求失败: 连接被拒绝`)
    assert.equal(await page.locator('.el-message').filter({ hasText: 'ck校验失败' }).count(), 0)
    await snap('erp-unreachable')
  })
})
