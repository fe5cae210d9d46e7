// The desktop window on a 1366×768 laptop screen (run under xvfb-run at that size, with a window
// manager and a bottom panel): it opens inside the screen, never past its edges.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import path from 'node:path'
import { artifactFolder, sleep } from './harness.mjs'
import { closeWindowDesktop, frameOf, openWindowDesktop, x, xTry } from './xwindows.mjs'

let desk, shots

before(async () => {
  shots = artifactFolder('desktop-small-screen')
  desk = await openWindowDesktop()
})

after(() => closeWindowDesktop(desk))

test('on a 1366×768 screen the window, frame included, lies inside the screen', async () => {
  const screen = xTry('xdpyinfo').match(/dimensions:\s+(\d+)x(\d+)/).slice(1).map(Number)
  assert.deepEqual(screen, [1366, 768])
  // Let the window manager settle the frame, then read where it put the window.
  await sleep(1500)
  const [left, top, right, bottom] = frameOf(desk.window)
  assert.ok(left >= 0 && top >= 0, `the window starts on the screen at ${left},${top}`)
  assert.ok(right <= 1366 && bottom <= 768, `the window ends inside the screen at ${right},${bottom}`)
  x('/usr/bin/import', '-window', 'root', path.join(shots, 'desktop-1366.png'))
})
