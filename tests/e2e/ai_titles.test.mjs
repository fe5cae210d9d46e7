// AI标题 in headless Chromium against the vendor-catalogue and model fakes: sync the catalogue,
// save a key (only its mask comes back), pick the channel, make a template, run a text job and
// see its titles under 处理结果, export them; the 5-second counts stop when the screen is left.
import { after, before, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync, spawn } from 'node:child_process'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { Server, artifactFolder, freePort, launchBrowser, pageSteps, track, waitFor } from './harness.mjs'

const KEY = 'sk-browser-test-0123456789abcdef'
let fakes, server, browser, page, work
const { notice, snap, step, confirmBox, pick } = pageSteps(() => page, test)

const menu = (name) => page.getByRole('menuitem', { name }).click()
const tab = (name) => page.getByRole('tab', { name, exact: true }).click()
const statCalls = []

before(async () => {
  artifactFolder('ai-titles')
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'quvix-ai-'))
  execFileSync(process.env.QUVIX_MAKE_BATCH, [work, '3', '1', 'AIT'])
  const vendorPort = await freePort()
  const providersPort = await freePort()
  fakes = track(spawn(process.env.QUVIX_FAKE_AI, ['--vendor-port', String(vendorPort), '--providers-port', String(providersPort)], { stdio: 'ignore' }))
  await waitFor(() => fetch(`http://127.0.0.1:${vendorPort}/index/index/queryptlist`, { method: 'POST' }).then(() => true), 'the AI fakes')

  server = await Server.prepared({ instance: 9 })
  const config = path.join(server.dir, 'config.yaml')
  const providers = `http://127.0.0.1:${providersPort}`
  fs.writeFileSync(
    config,
    fs.readFileSync(config, 'utf8').replace(
      'endpoints:\n',
      `endpoints:\n  vendor: http://127.0.0.1:${vendorPort}\n  providers:\n    deepseek: ${providers}/deepseek\n`,
    ),
  )
  server.proc = server.launch(server.dir)
  await waitFor(() => fs.existsSync(path.join(server.dir, '.quvix-token')) && server.get('/subscribe/none').then(() => true), 'quvix_server')
  server.token = fs.readFileSync(path.join(server.dir, '.quvix-token'), 'utf8').trim()
  server.redis('FLUSHDB')
  for (const table of ['fa_ai_pt', 'fa_title_bigmodel', 'fa_temp_order_mb', 'fa_title_order', 'fa_title_mb', 'fa_config'])
    await server.sql(`DELETE FROM ${table}`)

  browser = await launchBrowser()
  page = await browser.newPage({ viewport: { width: 1500, height: 900 } })
  page.on('request', (r) => r.url().endsWith('/api/App/FetchStaticData') && statCalls.push(Date.now()))
  await page.clock.install()
  await page.goto(server.url)
})

after(async () => {
  await browser?.close()
  await server?.stop()
  fakes?.kill('SIGTERM')
  if (work) fs.rmSync(work, { recursive: true, force: true })
})

describe('models and keys', () => {
  step('同步模型1 and 同步模型2 show the answers', async () => {
    await menu('系统设置')
    await page.getByRole('button', { name: '同步模型1' }).click()
    await notice('同步成功')
    await page.getByRole('button', { name: '同步模型2' }).click()
    await notice('同步成功')
  })

  step('a saved key comes back masked, and the channel is chosen', async () => {
    await menu('AI标题')
    await tab('设置')
    await pick(page.locator('[data-key="key-ptlx"]'), 'deepseek')
    await page.locator('input[data-key="apikey"]').fill(KEY)
    assert.equal(await page.locator('input[data-key="apikey"]').getAttribute('type'), 'password')
    await page.getByRole('button', { name: '保存秘钥设置' }).click()
    await notice('保存成功')
    assert.equal(await page.locator('input[data-key="apikey"]').inputValue(), '')
    await pick(page.locator('[data-key="choose-ptlx"]'), 'deepseek')
    await pick(page.locator('[data-key="choose-channel"]'), 'deepseek-chat')
    await page.getByRole('button', { name: '保存设置' }).click()
    await notice('保存成功')
    await waitFor(async () => (await page.locator('input[data-key="apikey_txt"]').inputValue()) === '****cdef', 'the masked key')
    assert.equal(await page.locator('input[data-key="model_name_txt"]').inputValue(), 'deepseek-chat')
    assert.ok(!(await page.content()).includes(KEY.slice(0, 12)))
    await snap('settings')
  })
})

describe('a text job', () => {
  step('a template made on 标题模板 fills the job form', async () => {
    await tab('标题模板')
    await page.getByRole('button', { name: '新增' }).click()
    const dialog = page.locator('.el-dialog').filter({ hasText: '添加标题模板' })
    await dialog.locator('input[data-key="mb-mb_name"]').fill('女装模板')
    await dialog.locator('input[data-key="mb-qianzhui_cn"]').fill('2026新款')
    await dialog.locator('textarea[data-key="mb-prompt"]').fill('把标题改写得更吸引人')
    await dialog.getByRole('button', { name: '保存' }).click()
    await notice('添加成功')
    await page.locator('.title-templates tbody tr').filter({ hasText: '女装模板' }).waitFor()
    await tab('主界面')
    await pick(page.locator('[data-key="mb_id"]'), '女装模板')
    await waitFor(async () => (await page.locator('textarea[data-key="prompt"]').inputValue()) === '把标题改写得更吸引人', 'the prompt')
    assert.equal(await page.locator('input[data-key="qianzhui_cn"]').inputValue(), '2026新款')
  })

  step('开始生成 queues the sheet, and 处理结果 shows the written titles', async () => {
    await page.locator('input[data-key="excel_path"]').fill(path.join(work, 'titles.xlsx'))
    await page.getByRole('button', { name: '1.开始生成' }).click()
    await confirmBox('确定要创建标题吗？')
    await notice('任务提交成功')
    // The counts come from the 5-second polling, moved on by the test's clock.
    await waitFor(async () => {
      await page.clock.runFor(5000)
      return (await page.locator('[data-key="stats"]').innerText()).includes('成功：3')
    }, 'three titles written', 60000)
    await tab('处理结果')
    await page.getByRole('button', { name: '刷新' }).click()
    const rows = page.locator('.title-orders tbody tr')
    await waitFor(async () => (await rows.count()) === 3, 'three orders')
    for (const text of await rows.allInnerTexts()) assert.match(text, /生成的标题/)
    await snap('results')
  })

  step('导出 writes the titles into the working folder', async () => {
    await page.getByRole('button', { name: '导出' }).click()
    await confirmBox('确定要导出该数据吗？')
    await notice('操作成功')
    assert.ok(fs.readdirSync(server.dir).some((f) => /^title_\d{4}-\d{2}-\d{2}_\d{2}-\d{2}-\d{2}\.xlsx$/.test(f)))
  })

  step('leaving the screen stops the 5-second counts', async () => {
    await menu('系统设置')
    const seen = statCalls.length
    await page.clock.runFor(20000)
    assert.equal(statCalls.length, seen)
  })
})
