// The desktop window on a virtual X display (run under xvfb-run), with a window manager and a
// tray host so that minimising, closing and the tray behave as on a seller's desktop.
import { after, before, test } from 'node:test'
import assert from 'node:assert/strict'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { artifactFolder, sleep, timeout, waitFor } from './harness.mjs'
import { TITLE, closeWindowDesktop, mapState, openWindowDesktop, size, titleOf, windowsOf, wmState, x, xTry } from './xwindows.mjs'

const MENU_COLOUR = 'srgb(48,65,86)' // the left menu's #304156

let desk, server, window, shots

// The icon the tray host embedded: the program's small window inside the tray panel.
function trayIcon() {
  return windowsOf('quvix_server').find((id) => {
    const [w, h] = size(id)
    return w > 0 && w <= 64 && h <= 64 && mapState(id) === 'IsViewable'
  })
}

function pixel(file, px, py) {
  return x('/usr/bin/convert', file, '-format', `%[pixel:p{${px},${py}}]`, 'info:').trim()
}

function shoot(name, id = 'root') {
  const file = path.join(shots, `${name}.png`)
  x('/usr/bin/import', '-window', id, file)
  return file
}

before(async () => {
  shots = artifactFolder('desktop')
  desk = await openWindowDesktop()
  ;({ server, window } = desk)
})

after(() => closeWindowDesktop(desk))

test('the window opens in the normal state with its title and size, showing the shops screen', async () => {
  assert.equal(titleOf(window), TITLE)
  assert.deepEqual(size(window), [1500, 900])
  await waitFor(() => wmState(window) === 'Normal', 'the window in the normal state')
  // The page is up once the dark menu is drawn.
  await waitFor(() => pixel(shoot('window', window), 60, 400) === MENU_COLOUR, 'the page in the window', 30000)
  await sleep(1000)
  shoot('window', window)
  shoot('desktop')
})

test('a second launch shows and restores the minimised window, and ends', async () => {
  // Asked again while it has not taken: a request sent while the window manager is busy is lost.
  let askedAt = 0
  await waitFor(() => {
    if (wmState(window) === 'Iconic') return true
    if (Date.now() - askedAt > 2000) {
      xTry('xdotool', 'windowminimize', window)
      askedAt = Date.now()
    }
    return false
  }, 'the window minimised')
  const second = server.launchSecond()
  const code = await Promise.race([second.exitCode_, timeout(30000, 'still running')])
  assert.equal(code, 0)
  await waitFor(() => wmState(window) === 'Normal' && mapState(window) === 'IsViewable', 'the window restored')
  assert.equal(server.proc.exitCode, null)
  assert.equal(windowsOf('quvix_server').filter((id) => titleOf(id) === TITLE).length, 1)
})

test('closing hides the window and the program goes on; a left click on the tray icon shows it', async () => {
  x('wmctrl', '-i', '-c', window)
  await waitFor(() => mapState(window) !== 'IsViewable', 'the window hidden')
  assert.equal(server.proc.exitCode, null)
  assert.equal((await server.call('GetHidenStatus')).status, 1)

  let icon
  await waitFor(() => (icon = trayIcon()), 'the tray icon')
  x('xdotool', 'mousemove', '--window', icon, '5', '5', 'click', '1')
  await waitFor(() => mapState(window) === 'IsViewable', 'the window shown again')
})

// A dialog the page asked for: found by its title once it shows.
async function dialogTitled(title) {
  let id
  await waitFor(() => (id = windowsOf('quvix_server').find((w) => titleOf(w) === title && mapState(w) === 'IsViewable')), `the dialog "${title}"`)
  await sleep(500)
  return id
}

test('the file dialogs run on the window: a chosen sheet comes back, a cancelled folder is empty', async () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'quvix-sheets-'))
  const sheet = path.join(folder, 'titles.xlsx')
  fs.writeFileSync(sheet, '')
  try {
    const chosen = server.call('SelectTitleFile')
    const fileDialog = await dialogTitled('选择Excel文件')
    shoot('title-file-dialog', fileDialog)
    x('xdotool', 'type', '--delay', '30', sheet)
    x('xdotool', 'key', 'Return')
    assert.equal(await chosen, sheet)
    // Ordinary log lines reach the output within a second.
    const dialogLines = new RegExp(`打开文件对话框\\.\\.\\.[\\s\\S]*选中的文件: ${sheet}`)
    await waitFor(() => dialogLines.test(server.output()), 'the dialog lines in the log')

    const cancelled = server.call('SelectImageFolder')
    await dialogTitled('选择图片文件夹')
    x('xdotool', 'key', 'Escape')
    assert.equal(await cancelled, '')
  } finally {
    fs.rmSync(folder, { recursive: true, force: true })
  }
})

test('"退出" in the tray menu ends the program with status 0', async () => {
  const icon = trayIcon()
  x('xdotool', 'mousemove', '--window', icon, '5', '5', 'click', '3')
  await sleep(700)
  shoot('tray-menu')
  // The menu holds "显示" then "退出": from the top, the second item.
  x('xdotool', 'key', 'Down', 'Down', 'Return')
  const code = await Promise.race([server.proc.exitCode_, timeout(20000, 'still running')])
  assert.equal(code, 0)
})
