// A start-up that cannot reach Redis, with a window possible: the reason shows in a message box
// on the display (run under xvfb-run), and the program ends once the seller has read it.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { execFileSync, spawn } from 'node:child_process'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { Server, artifactFolder, timeout, track, waitFor } from './harness.mjs'

const TITLE = '测试店 V6.68 小助手'
const helpers = []
let shots, server

const xTry = (tool, ...args) => {
  try {
    return execFileSync(tool, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] })
  } catch {
    return ''
  }
}
const titleOf = (id) => xTry('xprop', '-id', id, '_NET_WM_NAME').match(/= "(.*)"/)?.[1] ?? ''
const viewable = (id) => /Map State: IsViewable/.test(xTry('xwininfo', '-id', id))

before(async () => {
  shots = artifactFolder('desktop_fatal')
  helpers.push(track(spawn('openbox', [], { stdio: 'ignore' })))
  await waitFor(() => /window id/.test(xTry('xprop', '-root', '_NET_SUPPORTING_WM_CHECK')), 'the window manager', 30000)
  const runtime = fs.mkdtempSync(path.join(os.tmpdir(), 'quvix-xdg-'))
  fs.chmodSync(runtime, 0o700)
  // Prepared like any test server, then pointed at a Redis port where nothing listens.
  server = await Server.prepared({ ui: 'window', instance: 6, env: { XDG_RUNTIME_DIR: runtime, QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu' } })
  const config = path.join(server.dir, 'config.yaml')
  fs.writeFileSync(config, fs.readFileSync(config, 'utf8').replace(/address: .*:\d+/, 'address: 127.0.0.1:1'))
  server.proc = server.launch(server.dir)
})

after(async () => {
  await server?.stop()
  for (const helper of helpers) helper.kill('SIGTERM')
})

test('the reason shows in a message box, and the program ends with status 1 once it is closed', async () => {
  let box
  await waitFor(
    () => (box = xTry('xdotool', 'search', '--class', 'quvix_server').split('\n').find((id) => id && titleOf(id) === TITLE && viewable(id))),
    'the message box',
    30000,
  )
  xTry('/usr/bin/import', '-window', box, path.join(shots, 'fatal.png'))
  assert.match(server.output(), /\[critical\] 无法连接 Redis 127\.0\.0\.1:1: /)
  assert.equal(server.proc.exitCode, null, 'the program waits for the seller to read the box')
  xTry('xdotool', 'windowactivate', '--sync', box)
  xTry('xdotool', 'key', 'Return')
  const code = await Promise.race([server.proc.exitCode_, timeout(20000, 'still running')])
  assert.equal(code, 1)
  // No page was ever served.
  assert.equal(fs.existsSync(path.join(server.dir, '.quvix-token')), false)
})
