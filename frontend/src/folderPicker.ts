// The page's own folder and sheet picker, for a browser without the program's window: the frame
// shows FolderPicker.vue while `picker.open`, and `pickInPage` resolves with the chosen path
// ('' when cancelled).
import { reactive } from 'vue'

export type PickKind = 'folder' | 'sheet'

export const picker = reactive({ open: false, kind: 'folder' as PickKind, start: '', wanted: false })

let settle: ((path: string) => void) | null = null

export function pickInPage(kind: PickKind, start: string): Promise<string> {
  settle?.('')
  Object.assign(picker, { open: true, kind, start, wanted: true })
  return new Promise((resolve) => (settle = resolve))
}

export function finishPick(path: string): void {
  picker.open = false
  settle?.(path)
  settle = null
}
