// 发布管理 for a shop that is not Temu: a TikTok local-site shop's batch goes through upload and
// publish to its own listing endpoint, and the counters reach "2 成功".
import { after, before, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import fs from 'node:fs'
import path from 'node:path'
import { execFileSync } from 'node:child_process'
import { closePublishDesk, countersReach, openPublishDesk, pageSteps, sellerAccount } from './harness.mjs'

const RUN = 100000 + Math.floor(Math.random() * 800000)
const COOKIE = `tk=${RUN}; s=5`
const SHOP_ID = RUN + 3
const ACCOUNT = sellerAccount(`tk${RUN}`, 93, [{ id: SHOP_ID, name: 'TK店', platform: 'tiktok' }])
const QUOTE = 'QTK'
const here = import.meta.dirname
const tiktokQuote = fs.readFileSync(path.resolve(here, '../fixtures/quote/tiktok.json'), 'utf8')
const SETTINGS = { use_qiniu_cos: 1, gallery_type: '2', qiniu_appkey: 'juhe-token-0123456789', publish_speed: 1 }

let desk, erp, page, work
const { notice, snap, step, confirmBox } = pageSteps(() => page, test)
const button = (name) => page.getByRole('button', { name, exact: true })
const input = (key) => page.locator(`input[data-key="${key}"]`)

before(async () => {
  desk = await openPublishDesk({
    name: 'other-shop-publish', instance: 6, cookie: COOKIE, account: ACCOUNT, shopId: SHOP_ID, settings: SETTINGS,
    quotePath: '/api/tiktokProduct/quoteEdit.json', quoteId: QUOTE, quote: tiktokQuote,
  })
  ;({ erp, page, work } = desk)
})

after(() => closePublishDesk(desk))

describe('a TikTok shop publishes', () => {
  step('two models reach the TikTok endpoint and count as 2 成功', async () => {
    await input('quote_id').fill(QUOTE)
    await button('读').click()
    await notice('读取成功')
    const [photos, sheet] = execFileSync(process.env.QUVIX_MAKE_BATCH, [path.join(work, 'batch'), '2', '3', 'T'], { encoding: 'utf8' })
      .trim()
      .split('\n')
    await input('image_path').fill(photos)
    await input('excel_path').fill(sheet)
    await input('lunbo_order').fill('2#1')
    await button('生').click()
    await button('1.发布产品').click()
    await confirmBox('确定要发布该产品吗？')
    await notice('数据提交成功')
    await countersReach(page, { total: 2, ok: 2, failed: 0, waiting: 0 }, '2 成功')
    const listings = await (await fetch(`http://127.0.0.1:${erp.port}/__fake/listings`)).json()
    assert.deepEqual(
      listings.map((l) => [l.path, l.entry]),
      [
        ['/api/tiktokProduct/add.json', 'choiceSave.txt'],
        ['/api/tiktokProduct/add.json', 'choiceSave.txt'],
      ],
    )
    await snap('tiktok-published')
  })
})
