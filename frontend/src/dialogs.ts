// 选择 buttons. In the program's window its native dialogs answer the chosen path, empty text when
// cancelled, or their failure text, which is shown instead of being taken for a path. In a browser
// there is no window to open them on: the page's own picker answers instead, starting from the
// path already in the field (or the home folder).
import { App, ok } from './api'
import { pickInPage } from './folderPicker'
import { warn } from './notice'

export interface PathEntry {
  dialog: string
  failure: string
}

let windowMode: Promise<boolean> | null = null

function hasWindow(): Promise<boolean> {
  windowMode ??= App.GetDialogMode({}).then((r) => ok(r) && r.window === true)
  return windowMode
}

// The chosen path, or '' when there is none to take.
export async function pickPath(entry: PathEntry, current = ''): Promise<string> {
  if (!(await hasWindow())) return pickInPage(entry.dialog === 'SelectTitleFile' ? 'sheet' : 'folder', current)
  const path = await App[entry.dialog]<unknown>({})
  if (typeof path !== 'string' || !path) return ''
  if (path === entry.failure) {
    warn(path)
    return ''
  }
  return path
}
