// The desktop window on a 1366×768 laptop screen (run under xvfb-run at that size, with a window
// manager and a bottom panel): it opens inside the screen, never past its edges.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import { spawn } from 'node:child_process'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { Server, artifactFolder, sleep, track, waitFor } from './harness.mjs'
import { frameOf, mapState, titleOf, windowsOf, wmState, x, xTry } from './xwindows.mjs'

const TITLE = '测试店 V6.68 小助手'
let server, window, shots
const helpers = []

before(async () => {
  shots = artifactFolder('desktop-small-screen')
  helpers.push(track(spawn('openbox', [], { stdio: 'ignore' })))
  await waitFor(() => /window id/.test(xTry('xprop', '-root', '_NET_SUPPORTING_WM_CHECK')), 'the window manager', 30000)
  helpers.push(track(spawn('trayer', ['--edge', 'bottom', '--align', 'right', '--widthtype', 'request', '--height', '32', '--SetDockType', 'true'], { stdio: 'ignore' })))
  await sleep(500)
  const runtime = fs.mkdtempSync(path.join(os.tmpdir(), 'quvix-xdg-'))
  fs.chmodSync(runtime, 0o700)
  server = await Server.start({ ui: 'window', instance: 6, env: { XDG_RUNTIME_DIR: runtime, QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu' } })
  await waitFor(
    () => (window = windowsOf('quvix_server').find((id) => titleOf(id) === TITLE && mapState(id) === 'IsViewable' && wmState(id))),
    'the window',
    30000,
  )
})

after(async () => {
  await server?.stop()
  for (const helper of helpers) helper.kill('SIGTERM')
})

test('on a 1366×768 screen the window, frame included, lies inside the screen', async () => {
  const screen = xTry('xdpyinfo').match(/dimensions:\s+(\d+)x(\d+)/).slice(1).map(Number)
  assert.deepEqual(screen, [1366, 768])
  // Let the window manager settle the frame, then read where it put the window.
  await sleep(1500)
  const [left, top, right, bottom] = frameOf(window)
  assert.ok(left >= 0 && top >= 0, `the window starts on the screen at ${left},${top}`)
  assert.ok(right <= 1366 && bottom <= 768, `the window ends inside the screen at ${right},${bottom}`)
  x('/usr/bin/import', '-window', 'root', path.join(shots, 'desktop-1366.png'))
})
