// The desktop window's tests: X windows read with the command-line tools, and the program started
// in its window beside a window manager and a tray host, as on a seller's desktop.
import { execFileSync, spawn } from 'node:child_process'
import fs from 'node:fs'
import os from 'node:os'
import path from 'node:path'
import { Server, sleep, track, waitFor } from './harness.mjs'

export const TITLE = '测试店 V6.68 小助手'

export const x = (tool, ...args) => execFileSync(tool, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] })
export const xTry = (tool, ...args) => {
  try {
    return x(tool, ...args)
  } catch {
    return ''
  }
}

export function windowsOf(cls) {
  return xTry('xdotool', 'search', '--class', cls).split('\n').filter(Boolean)
}

export function titleOf(id) {
  return xTry('xprop', '-id', id, '_NET_WM_NAME').match(/= "(.*)"/)?.[1] ?? ''
}

export function mapState(id) {
  return xTry('xwininfo', '-id', id).match(/Map State: (\w+)/)?.[1]
}

export function wmState(id) {
  return xTry('xprop', '-id', id, 'WM_STATE').match(/window state: (\w+)/)?.[1]
}

export function size(id) {
  const m = xTry('xwininfo', '-id', id).match(/Width: (\d+)[\s\S]*Height: (\d+)/)
  return m ? [Number(m[1]), Number(m[2])] : []
}

// The window with the frame its window manager drew, in screen coordinates: [left, top, right, bottom].
export function frameOf(id) {
  const info = xTry('xwininfo', '-id', id)
  const field = (name) => Number(info.match(new RegExp(`${name}:\\s+(-?\\d+)`))?.[1])
  const [l, r, t, b] = (xTry('xprop', '-id', id, '_NET_FRAME_EXTENTS').match(/= (.*)/)?.[1] ?? '0, 0, 0, 0').split(',').map(Number)
  const left = field('Absolute upper-left X')
  const top = field('Absolute upper-left Y')
  return [left - l, top - t, left + field('Width') + r, top + field('Height') + b]
}

// Openbox, managing the screen. A cold machine can take seconds to bring it up, and an openbox
// that ends before it manages the screen is started again; windows mapped before it runs would
// miss the states the tests read. Resolves with the running process.
export async function startWindowManager() {
  let wm = track(spawn('openbox', [], { stdio: 'ignore' }))
  await waitFor(
    () => {
      if (wm.exitCode !== null || wm.signalCode !== null) wm = track(spawn('openbox', [], { stdio: 'ignore' }))
      return /window id/.test(xTry('xprop', '-root', '_NET_SUPPORTING_WM_CHECK'))
    },
    'the window manager',
    60000,
  )
  return wm
}

// Openbox and a bottom tray panel, then the program in its window; resolves once the window is
// managed and shown: { server, window, helpers }.
export async function openWindowDesktop() {
  const helpers = [await startWindowManager()]
  helpers.push(track(spawn('trayer', ['--edge', 'bottom', '--align', 'right', '--widthtype', 'request', '--height', '32', '--SetDockType', 'true'], { stdio: 'ignore' })))
  await sleep(500)
  const runtime = fs.mkdtempSync(path.join(os.tmpdir(), 'quvix-xdg-'))
  fs.chmodSync(runtime, 0o700)
  const server = await Server.start({ ui: 'window', instance: 6, env: { XDG_RUNTIME_DIR: runtime, QTWEBENGINE_CHROMIUM_FLAGS: '--disable-gpu' } })
  // The managed, shown window: Qt may hold further unmapped windows under the same title.
  let window
  await waitFor(
    () => (window = windowsOf('quvix_server').find((id) => titleOf(id) === TITLE && mapState(id) === 'IsViewable' && wmState(id))),
    'the window',
    30000,
  )
  return { server, window, helpers }
}

export async function closeWindowDesktop(desk) {
  await desk?.server?.stop()
  for (const helper of desk?.helpers ?? []) helper.kill('SIGTERM')
}
