// 云端上架 as a seller uses it: the shop's drafts counted and pulled from the shops screen, the
// goods listed, templates downloaded and added, applied to the goods, and the tasks started until
// every goods shows "已完成".
import { after, before, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import fs from 'node:fs'
import path from 'node:path'
import { FakeErp, Server, activeShop, artifactFolder, launchBrowser, pageSteps, sellerAccount, waitFor } from './harness.mjs'

const RUN = 100000 + Math.floor(Math.random() * 800000)
const COOKIE = `drafts=${RUN}; s=9`
const SHOP_ID = RUN + 9
const ACCOUNT = sellerAccount(`dr${RUN}`, 95, [{ id: SHOP_ID, name: '草稿店', platform: 'pddkj' }])
const QUOTE = 'QDRAFT'
const DRAFTS = 12
const temuQuote = fs.readFileSync(path.resolve(import.meta.dirname, '../fixtures/quote/temu.json'), 'utf8')

let erp, server, browser, page
const { notice, snap, step, confirmBox } = pageSteps(() => page, test)
const button = (name) => page.getByRole('button', { name, exact: true })
const menu = (name) => page.getByRole('menuitem', { name }).click()
const tab = (name) => page.getByRole('tab', { name }).click()
const dialog = (title) => page.locator('.el-dialog').filter({ hasText: title })

async function pick(scope, option) {
  await scope.click()
  await page.locator('.el-select-dropdown:visible .el-select-dropdown__item').filter({ hasText: option }).first().click()
}

before(async () => {
  artifactFolder('draft-box')
  erp = await FakeErp.start({ [COOKIE]: ACCOUNT }, { '/api/pddkjProduct/quoteEdit.json': { [QUOTE]: temuQuote } }, { drafts: DRAFTS, vendor: true })
  server = await Server.start({ erp, instance: 5 })
  server.redis('FLUSHDB')
  for (const table of ['fa_shop', 'fa_size_mb', 'fa_productbox']) await server.sql(`DELETE FROM ${table}`)
  await activeShop(server, { cookie: COOKIE, shopId: SHOP_ID })
  browser = await launchBrowser()
  page = await browser.newPage({ viewport: { width: 1500, height: 900 } })
  await page.goto(server.url)
})

after(async () => {
  await browser?.close()
  await server?.stop()
  await erp?.stop()
})

describe('the draft box', () => {
  step('读条数 stores the draft count and 读详情 pulls the drafts into the goods box', async () => {
    const row = page.locator('.shops-table .el-table__row').filter({ hasText: String(SHOP_ID) })
    await row.getByRole('button', { name: '读条数' }).click()
    await notice('操作成功')
    await waitFor(async () => (await row.locator('td').nth(4).innerText()).trim() === String(DRAFTS), 'the count in 商品总数')
    await row.getByRole('button', { name: '读详情' }).click()
    await notice('操作成功,请手动刷新界面')
    await waitFor(async () => (await server.call('FetchList_order_draft', {})).total === DRAFTS, 'the goods box filled', 30000)
  })

  step('产品列表 lists the goods page by page and filters them', async () => {
    await menu('云端上架')
    await tab('产品列表')
    await button('查询').click()
    const rows = page.locator('.draft-goods-table .el-table__body .el-table__row')
    await waitFor(async () => (await rows.count()) === 10, 'ten rows')
    assert.ok((await page.locator('.draft-goods .el-pagination').innerText()).includes(`${DRAFTS}`))
    await page.locator('input[data-key="orderSearch"]').fill('880000003')
    await button('查询').click()
    await waitFor(async () => (await rows.count()) === 1, 'one goods found')
    await page.locator('input[data-key="orderSearch"]').fill('')
    await button('查询').click()
    await snap('draft-goods')
  })

  step('尺码模板管理 downloads size and product templates and adds a quote template', async () => {
    await tab('尺码模板管理')
    await button('下载尺码模板').click()
    await notice('操作成功')
    await button('下载产品模板').click()
    await notice('操作成功')
    await button('添加引用模板').click()
    const d = dialog('引用模板')
    await d.locator('input[data-key="mb_name"]').fill('草稿报价')
    await d.locator('input[data-key="quote_id"]').fill(QUOTE)
    await d.locator('input[data-key="method_name"]').fill('shop_a')
    await d.getByRole('button', { name: '保存模板' }).click()
    await notice('插入成功')
    const rows = page.locator('.draft-templates-table .el-table__body .el-table__row')
    await waitFor(async () => (await rows.count()) === 3, 'three templates')
    const kinds = (await rows.allInnerTexts()).join('\n')
    for (const kind of ['尺码模板', '产品模板', '引用模板']) assert.ok(kinds.includes(kind), kind)
    await snap('draft-templates')
  })

  step('应用模板 gives every goods its templates and 2.开始任务 carries them to 已完成', async () => {
    await tab('产品列表')
    await button('查询').click()
    await button('1.选择模板').click()
    const d = dialog('应用模板')
    await d.waitFor()
    await pick(d.locator('.el-select').nth(0), '通用尺码')
    await pick(d.locator('.el-select').nth(2), '草稿报价')
    await d.locator('.el-radio').filter({ hasText: '是' }).click()
    await d.getByRole('button', { name: '应用模板' }).click()
    await confirmBox('确定要应用到该数据吗？')
    await notice('操作成功')
    await button('2.开始任务').click()
    await confirmBox('确定要发布该数据吗？')
    await notice('操作成功,请等待任务完成')
    await waitFor(
      async () => {
        await button('查询').click()
        const steps = await page.locator('.draft-goods-table .step').allInnerTexts()
        return steps.length === 10 && steps.every((s) => s === '已完成')
      },
      'every goods 已完成',
      90000,
    )
    const listings = await (await fetch(`http://127.0.0.1:${erp.port}/__fake/listings`)).json()
    assert.equal(listings.length, DRAFTS)
    assert.ok(listings.every((l) => l.path === '/api/pddkjProduct/gjg6m6l1q61.json' && l.op === '2'))
    await tab('上架设置')
    const log = page.locator('.draft-log')
    await waitFor(async () => (await log.innerText()).includes('[YUNUP]'), 'the draft-box log', 20000)
    await snap('draft-box-done')
  })
})
