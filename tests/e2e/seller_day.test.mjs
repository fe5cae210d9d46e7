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
