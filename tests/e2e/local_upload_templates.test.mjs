// 本地上架 in headless Chromium: reading a quote, the template tabs, the failed list, and the
// queue-status polling that lives as long as the screen is shown.
import { after, before, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import fs from 'node:fs'
import path from 'node:path'
import { FakeErp, Server, activeShop, artifactFolder, launchBrowser, pageSteps, sellerAccount, waitFor } from './harness.mjs'

const RUN = 100000 + Math.floor(Math.random() * 800000)
const COOKIE = `tpl=${RUN}; s=2`
const SHOP_ID = RUN + 1
const ACCOUNT = sellerAccount(`tpl${RUN}`, 88, [{ id: SHOP_ID, name: '模板测试店', platform: 'poptemu' }])
// A three-SKU Temu quote (红色 S, 红色 M, 蓝色 S in two colours) served for our shop's type.
const QUOTE = 'Q3SKU'
const temuQuote = fs.readFileSync(path.resolve(import.meta.dirname, '../fixtures/quote/temu.json'), 'utf8')

let erp, server, browser, page
const { notice, snap, step, confirmBox } = pageSteps(() => page, test)

const menu = (name) => page.getByRole('menuitem', { name }).click()
const tab = (name) => page.getByRole('tab', { name, exact: true }).click()
const pane = (name) => page.locator(`.template-tab[data-tab="${name}"]`)
const rowsOf = (name) => pane(name).locator('.template-table .el-table__body-wrapper tbody tr')
const rowWith = (name, text) => rowsOf(name).filter({ hasText: text })
const dialog = (title) => page.locator('.el-dialog').filter({ hasText: title })
const field = (d, key) => d.locator(`.el-form-item[data-key="${key}"] input`)

async function rowTexts(name) {
  return (await rowsOf(name).allInnerTexts()).map((t) => t.replace(/\s+/g, ' ').trim())
}

// Chooses an option of the element select inside `scope`.
async function pick(scope, option) {
  await scope.click()
  await page.locator('.el-select-dropdown:visible .el-select-dropdown__item').filter({ hasText: option }).first().click()
}

before(async () => {
  artifactFolder('local-upload-templates')
  erp = await FakeErp.start({ [COOKIE]: ACCOUNT }, { '/api/popTemuProduct/quoteEdit.json': { [QUOTE]: temuQuote } })
  server = await Server.start({ erp, instance: 7 })
  await server.sql('DELETE FROM fa_shop')
  for (const table of ['fa_template_replace', 'fa_quote', 'fa_image_system_mb']) await server.sql(`DELETE FROM ${table}`)
  await server.sql(`DELETE FROM fa_producttask WHERE shop_id = ${SHOP_ID}`)
  await activeShop(server, { cookie: COOKIE, shopId: SHOP_ID })
  browser = await launchBrowser()
  page = await browser.newPage({ viewport: { width: 1500, height: 900 } })
  // The page's timers run on a clock the polling test can stop and move; until then it keeps time.
  await page.clock.install()
  await page.goto(server.url)
  await menu('本地上架')
  // The screen's code loads when its menu is first chosen.
  await page.getByRole('tab', { name: '发布管理', exact: true }).waitFor()
})

after(async () => {
  await browser?.close()
  await server?.stop()
  await erp?.stop()
})

describe('the screen', () => {
  step('tabs in order, the publishing tab first, with the active shop', async () => {
    const tabs = await page.locator('.el-tabs__item').allInnerTexts()
    assert.deepEqual(tabs.map((t) => t.trim()), [
      '发布管理', '引用模板', '图片顺序模板', 'SKC模板', 'SKU模板', '变种属性模板', '系统图列表', '失败列表', '上架设置',
    ])
    await waitFor(async () => (await page.locator('.shop-name').innerText()).includes(String(SHOP_ID)), 'the active shop')
    // The queue's state comes with its own answer, which may land after the shop's.
    const statusLine = () => page.locator('.status-line').innerText()
    await waitFor(async () => /当前任务状态：\s*(运行中|暂停中|空闲)/.test(await statusLine()), 'the queue state')
    assert.match(await statusLine(), /最后运行时间：\s*\S+/)
  })
})

describe('reading a quote', () => {
  const quoteInput = () => page.locator('input[data-key="quote_id"]')

  step('读 without an id and 生 before any read only warn', async () => {
    await page.getByRole('button', { name: '读', exact: true }).click()
    await notice('请填写引用ID')
    await page.getByRole('button', { name: '生', exact: true }).click()
    await notice('请先读取引用ID')
    assert.equal(await page.locator('input[data-key="chima_order"]').inputValue(), '')
  })

  step('a refused quote shows the program’s message and no count', async () => {
    await quoteInput().fill('NOSUCH')
    await page.getByRole('button', { name: '读', exact: true }).click()
    await notice('请确认ck 以及商品应用ID 是否正确')
    assert.equal((await page.locator('.sku-count').innerText()).trim(), 'SKU数量：-')
  })

  step('a three-SKU quote shows its count, and 生 fills 1#1#1', async () => {
    await quoteInput().fill(QUOTE)
    await page.getByRole('button', { name: '读', exact: true }).click()
    await notice('读取成功')
    assert.equal((await page.locator('.sku-count').innerText()).trim(), 'SKU数量：3')
    await page.getByRole('button', { name: '生', exact: true }).click()
    assert.equal(await page.locator('input[data-key="chima_order"]').inputValue(), '1#1#1')
    await snap('publish')
  })
})

describe('quote and picture-order templates', () => {
  step('a quote template added on its tab fills the quote id from the choice list', async () => {
    await tab('引用模板')
    await pane('quote').getByRole('button', { name: '新增' }).click()
    const d = dialog('新增引用模板')
    await field(d, 'template_name').fill('春季款')
    await field(d, 'template_content').fill('Q-SPRING')
    await d.getByRole('button', { name: '确定' }).click()
    await notice('添加成功')
    await rowWith('quote', 'Q-SPRING').waitFor()
    await snap('quote-templates')

    await tab('发布管理')
    await page.locator('input[data-key="quote_id"]').fill('')
    await pick(page.locator('.el-select[data-key="quote_choice"]'), '春季款 (Q-SPRING)')
    assert.equal(await page.locator('input[data-key="quote_id"]').inputValue(), 'Q-SPRING')
  })

  step('carousel and SKU-picture orders count their entries and fill their own fields', async () => {
    await tab('图片顺序模板')
    for (const [set, name, order] of [['轮播图', '五图', '1#2# #3#4'], ['SKU图', '三图', '1#1#1']]) {
      await pane('order').getByRole('button', { name: '新增' }).click()
      const d = dialog('新增图片顺序模板')
      await d.locator('.el-radio').filter({ hasText: set }).click()
      await field(d, 'template_name').fill(name)
      await field(d, 'template_content').fill(order)
      await d.getByRole('button', { name: '确定' }).click()
      await notice('添加成功')
      await rowWith('order', name).waitFor()
    }
    assert.match((await rowTexts('order')).find((t) => t.includes('五图')), /轮播图 1#2# #3#4 4/)
    await snap('picture-order-templates')

    await tab('发布管理')
    await pick(page.locator('.el-select[data-key="lunbo_choice"]'), '五图[4]')
    assert.equal(await page.locator('input[data-key="lunbo_order"]').inputValue(), '1#2# #3#4')
    await pick(page.locator('.el-select[data-key="chima_choice"]'), '三图[3]')
    assert.equal(await page.locator('input[data-key="chima_order"]').inputValue(), '1#1#1')
  })
})

describe('SKU templates', () => {
  step('add one by hand', async () => {
    await tab('SKU模板')
    await pane('sku').getByRole('button', { name: '新增' }).click()
    const d = dialog('新增SKU模板')
    await field(d, 'template_name').fill('手填')
    await field(d, 'template_content').fill('黑色|XL')
    await field(d, 'replaced_content').fill('BK-XL')
    await d.getByRole('button', { name: '确定' }).click()
    await notice('添加成功')
    await rowWith('sku', 'BK-XL').waitFor()
  })

  step('edit opens with the row’s values and saves the new code', async () => {
    await rowWith('sku', 'BK-XL').getByRole('button', { name: '编辑' }).click()
    const d = dialog('编辑SKU模板')
    assert.equal(await field(d, 'template_content').inputValue(), '黑色|XL')
    await field(d, 'replaced_content').fill('BK-XXL')
    await d.getByRole('button', { name: '确定' }).click()
    await notice('操作成功')
    await rowWith('sku', 'BK-XXL').waitFor()
    assert.equal(await rowWith('sku', 'BK-XL').count(), 0)
  })

  step('switching a row off moves it between the status filters', async () => {
    const row = rowWith('sku', 'BK-XXL')
    await row.locator('.status-switch').click()
    await notice('操作成功')
    const filterTo = async (label, rows) => {
      await pick(pane('sku').locator('.status-filter'), label)
      await waitFor(async () => (await rowsOf('sku').count()) === rows, `${rows} rows under ${label}`)
    }
    await filterTo('已启用', 0)
    await filterTo('未启用', 1)
    assert.equal(await rowWith('sku', 'BK-XXL').locator('.status-switch.is-checked').count(), 0)
    await filterTo('全部', 1)
  })

  step('delete asks first; cancelling keeps the row, confirming removes it', async () => {
    await rowWith('sku', 'BK-XXL').getByRole('button', { name: '删除' }).click()
    await confirmBox('确定要删除该数据吗？', '取消')
    assert.equal(await rowWith('sku', 'BK-XXL').count(), 1)
    await rowWith('sku', 'BK-XXL').getByRole('button', { name: '删除' }).click()
    await confirmBox('确定要删除该数据吗？')
    await notice('操作成功')
    await waitFor(async () => (await rowWith('sku', 'BK-XXL').count()) === 0, 'the row gone')
  })

  step('import from the quote, then delete a selection with 删除列表', async () => {
    await pane('sku').getByRole('button', { name: '导入' }).click()
    const d = dialog('导入SKU模板')
    await d.getByPlaceholder('请输入引用id').fill(QUOTE)
    await d.getByPlaceholder('自定义模板名称').fill('夏季款')
    await d.getByRole('button', { name: '确定' }).click()
    await notice('导入成功,数量3')
    await waitFor(async () => (await rowsOf('sku').count()) === 3, 'three imported rows')
    const texts = await rowTexts('sku')
    for (const [content, code] of [['红色|S', 'R-S'], ['红色|M', 'R-M'], ['蓝色|S', 'B-S']])
      assert.ok(texts.some((t) => t.includes(`夏季款 ${QUOTE} ${content} ${code}`)), `${content} → ${code} in ${texts}`)

    await pane('sku').getByRole('button', { name: '删除列表' }).click()
    await notice('请选择要删除的数据')
    for (const code of ['R-S', 'R-M']) await rowWith('sku', code).locator('.el-checkbox').click()
    await pane('sku').getByRole('button', { name: '删除列表' }).click()
    await confirmBox('确定要删除该数据吗？')
    await notice('操作成功')
    await waitFor(async () => (await rowsOf('sku').count()) === 1, 'one row left')
    assert.match((await rowTexts('sku'))[0], /B-S/)
  })

  step('pages of 10, 20 or 50; a size change goes back to the first page', async () => {
    for (let i = 1; i <= 11; i++)
      await server.call('AddMoban_sku_localup', { mblx: 3, template_name: `批量${i}`, template_content: `c${i}`, replaced_content: `r${i}` })
    await pane('sku').getByRole('button', { name: '刷新' }).click()
    await waitFor(async () => (await rowsOf('sku').count()) === 10, 'a page of 10')
    assert.match(await pane('sku').locator('.el-pagination__total').innerText(), /12/)
    await pane('sku').locator('.el-pager li').filter({ hasText: /^2$/ }).click()
    await waitFor(async () => (await rowsOf('sku').count()) === 2, 'the second page')
    await pane('sku').locator('.el-pagination__sizes .el-select').click()
    const options = page.locator('.el-select-dropdown:visible .el-select-dropdown__item')
    await options.first().waitFor()
    const sizes = await options.allInnerTexts()
    assert.deepEqual(sizes.map((s) => s.trim()), ['10条/页', '20条/页', '50条/页'])
    await options.filter({ hasText: '20' }).click()
    await waitFor(async () => (await rowsOf('sku').count()) === 12, 'all twelve on one page')
    assert.equal((await pane('sku').locator('.el-pager li.is-active').innerText()).trim(), '1')
    await snap('sku-templates')
  })
})

describe('SKC templates', () => {
  step('import needs both a quote id and a name', async () => {
    await tab('SKC模板')
    await pane('skc').getByRole('button', { name: '导入' }).click()
    const d = dialog('导入SKC模板')
    await d.getByPlaceholder('请输入引用id').fill(QUOTE)
    await d.getByRole('button', { name: '确定' }).click()
    await notice('自定义模板名称和引用id必填')
    await d.getByPlaceholder('请输入引用id').fill('')
    await d.getByPlaceholder('自定义模板名称').fill('颜色')
    await d.getByRole('button', { name: '确定' }).click()
    await notice('自定义模板名称和引用id必填')
    await d.getByRole('button', { name: '取消' }).click()
    assert.equal(await rowsOf('skc').count(), 0)
  })

  step('imported specifications are listed, and the quote filter keeps them apart', async () => {
    await pane('skc').getByRole('button', { name: '导入' }).click()
    const d = dialog('导入SKC模板')
    await d.getByPlaceholder('请输入引用id').fill(QUOTE)
    await d.getByPlaceholder('自定义模板名称').fill('颜色')
    await d.getByRole('button', { name: '确定' }).click()
    await notice('导入成功,数量2')
    await waitFor(async () => (await rowsOf('skc').count()) === 2, 'two SKC rows')
    const texts = await rowTexts('skc')
    for (const expected of [`颜色 ${QUOTE} 红色 SKC-R`, `颜色 ${QUOTE} 蓝色 SKC-B`]) assert.ok(texts.some((t) => t.includes(expected)), expected)
    await snap('skc-templates')

    const filter = pane('skc').locator('.quote-filter input')
    await filter.fill('OTHER')
    await pane('skc').getByRole('button', { name: '刷新' }).click()
    await waitFor(async () => (await rowsOf('skc').count()) === 0, 'no rows of another quote')
    await filter.fill(QUOTE)
    await pane('skc').getByRole('button', { name: '刷新' }).click()
    await waitFor(async () => (await rowsOf('skc').count()) === 2, 'the quote’s rows')
  })
})

describe('variant and fixed-picture templates', () => {
  step('a variant template typed in shows its replacement method', async () => {
    await tab('变种属性模板')
    await pane('variant').getByRole('button', { name: '新增' }).click()
    const d = dialog('新增变种属性模板')
    await d.locator('.el-radio').filter({ hasText: '按SKU货号替换' }).click()
    await field(d, 'template_content').fill('颜色|红色')
    await field(d, 'replaced_content').fill('酒红')
    await d.getByRole('button', { name: '确定' }).click()
    await notice('添加成功')
    await rowWith('variant', '酒红').waitFor()
    assert.match((await rowTexts('variant'))[0], /按SKU货号替换 颜色\|红色 酒红/)
    await snap('variant-templates')
  })

  step('a fixed picture is refused on edit when it is wider than high', async () => {
    await tab('系统图列表')
    await pane('fiximage').getByRole('button', { name: '新增' }).click()
    const add = dialog('新增系统图列表')
    await field(add, 'bz').fill('尺码表')
    await field(add, 'length').fill('800')
    await field(add, 'width').fill('600')
    await field(add, 'image_url').fill('not-a-link')
    await add.getByRole('button', { name: '确定' }).click()
    await notice('图片链接不合规')
    await field(add, 'image_url').fill('http://127.0.0.1:9/size.png')
    await add.getByRole('button', { name: '确定' }).click()
    await notice('添加成功')
    await rowWith('fiximage', '尺码表').waitFor()

    await rowWith('fiximage', '尺码表').getByRole('button', { name: '编辑' }).click()
    const edit = dialog('编辑系统图列表')
    await field(edit, 'length').fill('600')
    await field(edit, 'width').fill('800')
    await edit.getByRole('button', { name: '确定' }).click()
    await notice('图片宽度必须小于图片高度')
    await edit.getByRole('button', { name: '取消' }).click()
    await snap('fixed-pictures')
  })
})

describe('failed list', () => {
  const failedRows = () => page.locator('.failed-table .el-table__body-wrapper tbody tr')

  before(async () => {
    const now = Math.floor(Date.now() / 1000)
    const rows = [['F-1', 2], ['F-2', 0], ['F-3', 1], ['F-4', 12]]
      .map(([model, status], i) => `(${SHOP_ID}, '${QUOTE}', ${i + 1}, '${model}', '标题${model}', ${status}, ${now})`)
      .join(',')
    await server.sql(`INSERT INTO fa_producttask (shop_id, quote_id, group_id, newxinghao, goods_title, status, create_time) VALUES ${rows}`)
  })

  step('the filters pick the mode and state of the unpublished tasks', async () => {
    await tab('失败列表')
    const models = async () => (await failedRows().allInnerTexts()).map((t) => t.match(/F-\d/)?.[0]).sort()
    await waitFor(async () => (await models()).join() === 'F-1,F-2', 'the online tasks not yet published')
    assert.deepEqual(
      (await page.locator('.failed-table thead th').allInnerTexts()).map((t) => t.trim()).filter(Boolean),
      ['id', '店铺ID', '引用ID', '货号', '状态', '失败原因', '插入时间', '更新时间'],
    )
    await pick(page.locator('.el-select[data-key="order_status1"]'), '失败')
    await waitFor(async () => (await models()).join() === 'F-1', 'the failed one')
    await pick(page.locator('.el-select[data-key="order_position1"]'), '草稿箱')
    await waitFor(async () => (await models()).join() === 'F-4', 'the failed draft')
    await pick(page.locator('.el-select[data-key="order_status1"]'), '全部')
    await pick(page.locator('.el-select[data-key="order_position1"]'), '线上')
    await waitFor(async () => (await models()).join() === 'F-1,F-2', 'both again')
    await snap('failed-list')
  })

  step('重新上架 and 删除 need a selection; 导出 without one asks about everything', async () => {
    await page.getByRole('button', { name: '重新上架' }).click()
    await notice('请选择要重新上架的数据')
    await page.locator('.failed-list').getByRole('button', { name: '删除' }).click()
    await notice('请选择要删除的数据')
    await page.getByRole('button', { name: '导出', exact: true }).click()
    await confirmBox('确定要导出所有的数据吗？', '取消')
  })

  step('a selected task is deleted after the question', async () => {
    await failedRows().filter({ hasText: 'F-2' }).locator('.el-checkbox').click()
    await page.getByRole('button', { name: '导出', exact: true }).click()
    await confirmBox('确定要导出当前选中的数据吗？', '取消')
    await page.locator('.failed-list').getByRole('button', { name: '删除' }).click()
    await confirmBox('确定要删除这些数据吗？')
    await notice('删除成功')
    await waitFor(async () => (await failedRows().filter({ hasText: 'F-2' }).count()) === 0, 'the deleted task gone')
    assert.equal(await failedRows().filter({ hasText: 'F-1' }).count(), 1)
  })
})

describe('queue status polling', () => {
  step('stops when the screen is left and starts again on return', async () => {
    let calls = 0
    page.on('request', (r) => {
      if (r.url().endsWith('/api/App/LoadQueStatusData')) calls++
    })
    // The status calls the page started so far: its requests are reported in the order it makes
    // them, so once a request made after them is seen, they have all been counted.
    const seen = async () => {
      const marker = page.waitForRequest((r) => r.url().endsWith('/subscribe/none'))
      await page.evaluate(() => fetch('/subscribe/none').catch(() => {}))
      await marker
      return calls
    }
    // From here the page's time moves only when the test moves it.
    await page.clock.pauseAt(await page.evaluate(() => Date.now() + 1000))
    const shown = await seen()
    await page.clock.runFor(5000)
    assert.equal(await seen(), shown + 1, 'one poll in 5 seconds')

    await menu('店铺管理')
    const left = await seen()
    await page.clock.runFor(11000)
    assert.equal(await seen(), left, 'no status call while another screen is shown')

    await menu('本地上架')
    await waitFor(async () => calls >= left + 1, 'the status asked again on return')
    await page.clock.runFor(5000)
    assert.equal(await seen(), left + 2, 'polling again')
  })
})
