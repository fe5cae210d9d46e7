// A fresh install's AI标题 in headless Chromium with the vendor service built in: no vendor
// address is set, 同步模型 on the settings tab fills the platforms and channels, a hand-made
// channel joins them, and a text job written by the chosen catalogue channel shows its result.
import { after, before, describe, test } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync, spawn } from 'node:child_process'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { Server, artifactFolder, freePort, launchBrowser, pageSteps, track, waitFor } from './harness.mjs'

const KEY = 'sk-builtin-test-0123456789abcdef'
let fakes, server, browser, page, work
const { notice, snap, step, confirmBox, pick } = pageSteps(() => page, test)

const menu = (name) => page.getByRole('menuitem', { name }).click()
const tab = (name) => page.getByRole('tab', { name, exact: true }).click()

before(async () => {
  artifactFolder('ai-builtin')
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'quvix-ai-builtin-'))
  execFileSync(process.env.QUVIX_MAKE_BATCH, [work, '2', '1', 'AIB'])
  // Only the model services are faked; the catalogue comes from the program itself.
  const providersPort = await freePort()
  fakes = track(spawn(process.env.QUVIX_FAKE_AI, ['--vendor-port', '0', '--providers-port', String(providersPort)], { stdio: 'ignore' }))
  await waitFor(() => fetch(`http://127.0.0.1:${providersPort}/`).then(() => true), 'the model fakes')

  server = await Server.prepared({ instance: 9 })
  const config = path.join(server.dir, 'config.yaml')
  const text = fs.readFileSync(config, 'utf8')
  assert.ok(!/^\s*vendor:/m.test(text), 'no vendor address is configured')
  fs.writeFileSync(config, text.replace('endpoints:\n', `endpoints:\n  providers:\n    deepseek: http://127.0.0.1:${providersPort}/deepseek\n`))
  server.proc = server.launch(server.dir)
  await waitFor(() => fs.existsSync(path.join(server.dir, '.quvix-token')) && server.get('/subscribe/none').then(() => true), 'quvix_server')
  server.token = fs.readFileSync(path.join(server.dir, '.quvix-token'), 'utf8').trim()
  server.redis('FLUSHDB')
  for (const table of ['fa_ai_pt', 'fa_title_bigmodel', 'fa_temp_order_mb', 'fa_title_order', 'fa_title_mb', 'fa_config'])
    await server.sql(`DELETE FROM ${table}`)

  browser = await launchBrowser()
  page = await browser.newPage({ viewport: { width: 1500, height: 900 } })
  await page.clock.install()
  await page.goto(server.url)
})

after(async () => {
  await browser?.close()
  await server?.stop()
  fakes?.kill('SIGTERM')
  if (work) fs.rmSync(work, { recursive: true, force: true })
})

describe('the built-in catalogue', () => {
  step('同步模型 fills the platforms and channels, and a second press adds nothing', async () => {
    await menu('AI标题')
    await tab('设置')
    for (let press = 0; press < 2; press++) {
      await page.locator('[data-key="sync-models"]').click()
      await notice('同步成功')
    }
    const listed = await server.call('FetchList_bigmodels_select')
    const channels = listed.data.flatMap((p) => p.bigmodels ?? [])
    assert.ok(listed.data.length >= 6 && channels.length > 10, JSON.stringify(listed))
    await pick(page.locator('[data-key="choose-ptlx"]'), 'deepseek')
    await page.locator('[data-key="choose-channel"]').click()
    await page.locator('.el-select-dropdown:visible .el-select-dropdown__item').filter({ hasText: 'deepseek-chat' }).first().waitFor()
    await page.keyboard.press('Escape')
  })

  step('a hand-made channel is added, listed with the platform and deleted', async () => {
    await pick(page.locator('[data-key="custom-ptlx"]'), 'deepseek')
    await page.locator('input[data-key="custom-modelname"]').fill('deepseek-v9-preview')
    await page.locator('input[data-key="custom-remark"]').fill('新出的模型')
    await page.locator('[data-key="custom-save"]').click()
    await notice('保存成功')
    const row = page.locator('[data-key="custom-table"] tbody tr').filter({ hasText: 'deepseek-v9-preview' })
    await row.waitFor()
    assert.match(await row.innerText(), /文生/)
    await pick(page.locator('[data-key="choose-ptlx"]'), 'deepseek')
    await page.locator('[data-key="choose-channel"]').click()
    await page.locator('.el-select-dropdown:visible .el-select-dropdown__item').filter({ hasText: 'deepseek-v9-preview' }).first().waitFor()
    await page.keyboard.press('Escape')
    await snap('hand-made')
    await row.getByRole('button', { name: '删除' }).click()
    await notice('删除成功')
    await row.waitFor({ state: 'detached' })
  })

  step('a key and the catalogue channel are saved', async () => {
    await pick(page.locator('[data-key="key-ptlx"]'), 'deepseek')
    await page.locator('input[data-key="apikey"]').fill(KEY)
    await page.getByRole('button', { name: '保存秘钥设置' }).click()
    await notice('保存成功')
    await pick(page.locator('[data-key="choose-ptlx"]'), 'deepseek')
    await pick(page.locator('[data-key="choose-channel"]'), 'deepseek-chat')
    await page.getByRole('button', { name: '保存设置' }).click()
    await notice('保存成功')
    await waitFor(async () => (await page.locator('input[data-key="model_name_txt"]').inputValue()) === 'deepseek-chat', 'the chosen model')
  })
})

describe('a text job', () => {
  step('开始生成 writes the titles and 处理结果 shows them', async () => {
    await tab('主界面')
    await page.locator('textarea[data-key="prompt"]').fill('把标题改写得更吸引人')
    await page.locator('input[data-key="excel_path"]').fill(path.join(work, 'titles.xlsx'))
    await page.getByRole('button', { name: '1.开始生成' }).click()
    await confirmBox('确定要创建标题吗？')
    await notice('任务提交成功')
    await waitFor(async () => {
      await page.clock.runFor(5000)
      return (await page.locator('[data-key="stats"]').innerText()).includes('成功：2')
    }, 'two titles written', 60000)
    await tab('处理结果')
    await page.getByRole('button', { name: '刷新' }).click()
    const rows = page.locator('.title-orders tbody tr')
    await waitFor(async () => (await rows.count()) === 2, 'two orders')
    for (const text of await rows.allInnerTexts()) assert.match(text, /生成的标题/)
    await snap('results')
  })
})
