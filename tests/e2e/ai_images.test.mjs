// AI生图 end to end in headless Chromium: the image channel's masked key on 设置, a job started
// from 主界面 against the fake image service, and on 处理结果 the finished orders with their
// pictures, then the export.
import { after, before, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { execFileSync } from 'node:child_process'
import { FakeErp, Server, artifactFolder, launchBrowser, pageSteps, waitFor } from './harness.mjs'

const ARK_KEY = 'ark-key-0123456789abcdef'
const MODEL = 'doubao-seededit-3-0-i2i'
const CHANNEL_ROW = 9501

let erp, server, browser, page, work
const { notice, snap, step, confirmBox } = pageSteps(() => page, test)
const button = (name) => page.getByRole('button', { name, exact: true })
const input = (key) => page.locator(`input[data-key="${key}"]`)
const tab = (name) => page.getByRole('tab', { name, exact: true })

// Three models' photos directly in one folder (C1.jpg …) and the sheet naming them, from the
// project's batch maker (which lays photos out per model: they are moved up here).
function makeJob(root) {
  const [nested, sheet] = execFileSync(process.env.QUVIX_MAKE_BATCH, [root, '3', '1', 'C'], { encoding: 'utf8' }).trim().split('\n')
  const photos = path.join(root, 'flat')
  fs.mkdirSync(photos)
  for (const model of fs.readdirSync(nested)) fs.copyFileSync(path.join(nested, model, `${model}-1.jpg`), path.join(photos, `${model}.jpg`))
  return { photos, sheet }
}

before(async () => {
  artifactFolder('ai-images')
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'quvix-ai-'))
  erp = await FakeErp.start({}, {}, { ai: true })
  server = await Server.start({ erp, instance: 5 })
  server.redis('FLUSHDB')
  for (const table of ['fa_image_ai_order', 'fa_temp_order_mb', 'fa_ai_pt', 'fa_title_bigmodel']) await server.sql(`DELETE FROM ${table}`)
  await server.sql("DELETE FROM fa_config WHERE title = 'image_ini'")
  // A key pasted in clear works as it is; the program's own key form seals what it saves.
  await server.sql(`INSERT INTO fa_ai_pt (ptlx, ptname, apikey, status) VALUES (7, 'doubao', '${ARK_KEY}', 1)`)
  await server.sql(`INSERT INTO fa_title_bigmodel (id, channel_id, ptlx, lx, modelname, channel_name, status) VALUES (${CHANNEL_ROW}, 501, 7, 3, '${MODEL}', '生图', 1)`)
  browser = await launchBrowser()
  page = await browser.newPage({ viewport: { width: 1500, height: 900 } })
  await page.goto(server.url)
  await page.getByRole('menuitem', { name: 'AI生图' }).click()
})

after(async () => {
  await browser?.close()
  await server?.stop()
  await erp?.stop()
  if (work) fs.rmSync(work, { recursive: true, force: true })
})

describe('an image job', () => {
  step('设置 shows the chosen model and only the end of its key', async () => {
    // The platform and model lists come with the AI platform screens; the choice is saved as
    // their 保存设置 sends it, by the channel's row id.
    const saved = await server.call('SaveImageSettings', { channel_id: CHANNEL_ROW, selectUsedLx: 3 })
    assert.equal(saved.message, '保存成功')
    await tab('设置').click()
    await waitFor(async () => (await input('current_model').inputValue()) === MODEL, 'the current model')
    assert.equal(await input('current_apikey').inputValue(), '****cdef')
    assert.equal(await input('apikey').getAttribute('type'), 'password')
    assert.equal(await input('apisecret').getAttribute('type'), 'password')
    assert.ok(!(await page.content()).includes(ARK_KEY.slice(0, 12)), 'the key is nowhere on the page')
    await snap('settings')
  })

  step('1.开始生成 queues one order per photo and the pictures come back', async () => {
    await tab('主界面').click()
    const job = makeJob(work)
    await page.locator('textarea[data-key="prompt"]').fill('白色背景,保留产品')
    await input('excel_path').fill(job.sheet)
    await input('image_path').fill(job.photos)
    for (const [key, value] of [['width', '120'], ['height', '90']]) {
      const number = page.locator(`[data-key="${key}"] input`)
      await number.fill(value)
      await number.press('Tab')
    }
    await button('1.开始生成').click()
    await confirmBox('确定要创建生图任务吗？')
    await notice('任务提交成功')

    await tab('处理结果').click()
    const states = page.locator('[data-key="state"]')
    await waitFor(async () => {
      await button('刷新').click()
      const shown = await states.allInnerTexts()
      return shown.length === 3 && shown.every((s) => s === '成功')
    }, 'three finished orders', 60000)
    const thumbs = page.locator('img[data-key="thumb"]')
    await waitFor(async () => (await thumbs.count()) === 3, 'three pictures')
    for (const thumb of await thumbs.all()) {
      await waitFor(() => thumb.evaluate((img) => img.complete && img.naturalWidth > 0), 'a picture drawn')
      assert.equal(await thumb.evaluate((img) => img.naturalWidth), 120)
    }
    const rows = page.locator('.el-table__body tr')
    assert.match(await rows.first().innerText(), /C\d[\s\S]*req-\d+[\s\S]*2/)
    await snap('results')
  })

  step('the picture route answers only the page', async () => {
    const ids = (await server.call('FetchList_image_ai_order', { currentPage: 1, pageSize: 10, order_status1: 2 })).data.map((r) => r.id)
    const plain = await fetch(`${server.origin}/api/image/${ids[0]}/thumb`)
    assert.equal(plain.status, 403)
    const withToken = await fetch(`${server.origin}/api/image/${ids[0]}/thumb`, { headers: { 'X-Quvix-Token': server.token } })
    assert.equal(withToken.status, 200)
    assert.equal(withToken.headers.get('content-type'), 'image/jpeg')
    const unknown = await fetch(`${server.origin}/api/image/999999999/thumb`, { headers: { 'X-Quvix-Token': server.token } })
    assert.equal(unknown.status, 404)
  })

  step('导出 writes the finished orders with their pictures', async () => {
    await button('导出').click()
    await confirmBox('确定要导出该数据吗？')
    await notice('导出成功')
    const files = fs.readdirSync(server.dir).filter((f) => f.startsWith('title_') && f.endsWith('.xlsx'))
    assert.equal(files.length, 1)
  })
})
