// A start-up that cannot reach Redis, with a window possible: the reason shows in a message box
// on the display (run under xvfb-run), and the program ends once the seller has read it.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { Server, artifactFolder, timeout, waitFor } from './harness.mjs'
import { TITLE, mapState, startWindowManager, titleOf, windowsOf, xTry } from './xwindows.mjs'

const helpers = []
let shots, server

before(async () => {
  shots = artifactFolder('desktop_fatal')
  helpers.push(await startWindowManager())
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
    () => (box = windowsOf('quvix_server').find((id) => titleOf(id) === TITLE && mapState(id) === 'IsViewable')),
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
