// 发布管理 end to end in headless Chromium: a folder of photos and a title sheet become listings
// at the fake ERP through the real upload and publish workers; pause and resume hold and release
// a batch; a rejected listing shows in the failed list and is published again from there.
import { after, before, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import fs from 'node:fs'
import path from 'node:path'
import { execFileSync } from 'node:child_process'
import {
  closePublishDesk,
  countersReach as countersReachIn,
  onlineCounters,
  openPublishDesk,
  pageSteps,
  sellerAccount,
  waitFor,
} from './harness.mjs'

const RUN = 100000 + Math.floor(Math.random() * 800000)
const COOKIE = `pub=${RUN}; s=3`
const SHOP_ID = RUN + 1
const ACCOUNT = sellerAccount(`pub${RUN}`, 89, [{ id: SHOP_ID, name: '发布店', platform: 'pddkj' }])
const QUOTE = 'QPUB'
const here = import.meta.dirname
const temuQuote = fs.readFileSync(path.resolve(here, '../fixtures/quote/temu.json'), 'utf8')
// The photo upload queue's Redis keys.
const UPLOADS = Object.fromEntries(['pending', 'paused', 'active', 'scheduled'].map((k) => [k, `qx:{upload_image}:${k}`]))
// The aggregate image host: the quickest road, any publishing interval allowed.
const SETTINGS = { use_qiniu_cos: 1, gallery_type: '2', qiniu_appkey: 'juhe-token-0123456789', publish_speed: 1 }

// A batch as the seller prepares it, made by the project's batch maker: photos/<model>/<model>-<n>.jpg
// (real JPEGs, two a model) and an xlsx sheet of model and title, for models PREFIX1 … PREFIXn.
function makeBatch(root, prefix, models) {
  const [photos, sheet] = execFileSync(process.env.QUVIX_MAKE_BATCH, [root, String(models), '2', prefix], { encoding: 'utf8' })
    .trim()
    .split('\n')
  return { photos, sheet }
}

let desk, erp, server, page, work
const { notice, snap, step, confirmBox } = pageSteps(() => page, test)

const button = (name) => page.getByRole('button', { name, exact: true })
const input = (key) => page.locator(`input[data-key="${key}"]`)
const queueState = () => page.locator('.queue-state').innerText()

// "线上" as the counters show it: 总数量, 成功, 失败, 未处理.
const online = () => onlineCounters(page)
const countersReach = (expected, what, ms) => countersReachIn(page, expected, what, ms)

async function fillBatch({ photos, sheet }) {
  await input('image_path').fill(photos)
  await input('excel_path').fill(sheet)
}

async function submit() {
  await button('1.发布产品').click()
  await confirmBox('确定要发布该产品吗？')
  await notice('数据提交成功')
}

async function queueAction(label, question) {
  await button(label).click()
  await confirmBox(question)
  await notice('操作成功,请等待几秒')
}

before(async () => {
  desk = await openPublishDesk({
    name: 'local-upload-publish', instance: 7, cookie: COOKIE, account: ACCOUNT, shopId: SHOP_ID, settings: SETTINGS,
    quotePath: '/api/pddkjProduct/quoteEdit.json', quoteId: QUOTE, quote: temuQuote,
  })
  ;({ erp, server, page, work } = desk)
})

after(() => closePublishDesk(desk))

describe('publishing a batch', () => {
  step('without a quote id nothing is asked or sent', async () => {
    await button('1.发布产品').click()
    await notice('请先输入引用ID')
    assert.equal(await page.locator('.el-message-box').count(), 0)
  })

  step('two models go through upload and publish; the counters and the log follow', async () => {
    await input('quote_id').fill(QUOTE)
    await button('读').click()
    await notice('读取成功')
    await fillBatch(makeBatch(path.join(work, 'first'), 'A', 2))
    await input('lunbo_order').fill('1#2')
    await button('生').click()
    assert.equal(await input('chima_order').inputValue(), '1#1#1')
    await submit()
    await countersReach({ total: 2, ok: 2, failed: 0, waiting: 0 }, 'two published')
    await waitFor(async () => (await page.locator('.local-log .log-line').count()) > 0, 'progress lines in the log')
    // Everything published, nothing left in the queues: idle, not running.
    await waitFor(async () => (await queueState()).trim() === '空闲', 'the queue idle')
    await snap('published')
  })

  step('历 brings the last batch back into the form', async () => {
    const sent = await input('image_path').inputValue()
    for (const key of ['quote_id', 'image_path', 'excel_path', 'lunbo_order', 'chima_order']) await input(key).fill('')
    await button('历').click()
    await confirmBox('确定要加载历史数据吗？')
    await waitFor(async () => (await input('image_path').inputValue()) === sent, 'the stored folder')
    assert.equal(await input('quote_id').inputValue(), QUOTE)
    assert.equal(await input('lunbo_order').inputValue(), '1#2')
    assert.equal(await input('chima_order').inputValue(), '1#1#1')
  })
})

describe('pause, resume and the failed list', () => {
  step('a paused queue holds a new batch; resuming lets it through to a refusal', async () => {
    await erp.listingReply('reject', '类目属性错误')
    await queueAction('5.暂停任务', '确定要暂停当前所有任务吗？')
    await waitFor(async () => (await queueState()).trim() === '暂停中', 'the queue paused')
    await fillBatch(makeBatch(path.join(work, 'second'), 'B', 1))
    await submit()
    await countersReach({ total: 3, ok: 2, failed: 0, waiting: 1 }, 'the new batch waiting')
    // Its photos ready in the paused upload queue, a worker asks that queue for work and gets none.
    const queued = () => ({ pending: Number(server.redis('LLEN', UPLOADS.pending)), active: Number(server.redis('ZCARD', UPLOADS.active)) })
    await waitFor(() => Number(server.redis('ZCARD', UPLOADS.scheduled)) === 0 && queued().pending > 0, 'the photos ready to take')
    const ready = queued()
    await server.redisRuns([UPLOADS.pending, UPLOADS.paused, UPLOADS.active], 'a worker asking the paused queue')
    assert.deepEqual(queued(), ready, 'no photo taken while paused')
    assert.deepEqual(await online(), { total: 3, ok: 2, failed: 0, waiting: 1 }, 'nothing moves while paused')
    await snap('paused')

    await queueAction('6.恢复任务', '确定要恢复当前所有任务吗？')
    await waitFor(async () => (await queueState()).trim() === '运行中', 'the queue running again')
    await countersReach({ total: 3, ok: 2, failed: 1, waiting: 0 }, 'the refused listing counted as failed')
  })

  step('the refused product is listed as failed and published again from the list', async () => {
    await erp.listingReply('accept')
    await page.getByRole('tab', { name: '失败列表', exact: true }).click()
    const rows = page.locator('.failed-table .el-table__body-wrapper tbody tr')
    await waitFor(async () => (await rows.count()) === 1, 'one unpublished product')
    assert.match((await rows.first().innerText()).replace(/\s+/g, ' '), new RegExp(`${SHOP_ID} ${QUOTE} B1 失败`))
    await snap('failed-list')

    await rows.first().locator('.el-checkbox').click()
    await button('重新上架').click()
    await confirmBox('确定要重新上架当前选中的数据吗？')
    await notice('操作成功,投递任务数量：1')
    await page.getByRole('tab', { name: '发布管理', exact: true }).click()
    await countersReach({ total: 3, ok: 3, failed: 0, waiting: 0 }, 'the product published on the second try')
    await page.getByRole('tab', { name: '失败列表', exact: true }).click()
    await page.locator('.failed-list').getByRole('button', { name: '刷新' }).click()
    await waitFor(async () => (await rows.count()) === 0, 'the failed list empty')
  })
})
