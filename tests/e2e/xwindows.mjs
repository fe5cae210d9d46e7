// Reading X windows with the command-line tools, for the tests of the desktop window.
import { execFileSync } from 'node:child_process'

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
