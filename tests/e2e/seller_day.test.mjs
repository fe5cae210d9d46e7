// A seller's day on a 1366×768 laptop: the active shop, what the confirmations say, failures
// explained where the seller looks. Against the real program and the fake ERP.
import { after, before, describe, test } from 'node:test'
import assert from 'node:assert/strict'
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
