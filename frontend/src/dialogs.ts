// 选择 buttons: the program's file dialogs answer the chosen path, empty text when cancelled, or
// their failure text, which is shown instead of being taken for a path.
import { App } from './api'
import { warn } from './notice'

export interface PathEntry {
  dialog: string
  failure: string
}

// The chosen path, or '' when there is none to take.
export async function pickPath(entry: PathEntry): Promise<string> {
  const path = await App[entry.dialog]<unknown>({})
  if (typeof path !== 'string' || !path) return ''
  if (path === entry.failure) {
    warn(path)
    return ''
  }
  return path
}
