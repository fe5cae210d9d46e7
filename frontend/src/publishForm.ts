// 本地上架's publish form, kept for as long as the page runs so that leaving the screen and
// coming back loses nothing the seller typed.
import { reactive } from 'vue'

export const publishForm = reactive({ quote_id: '', excel_path: '', image_path: '', lunbo_order: '', chima_order: '' })

let visited = false

// True the first time only: that visit refills the form from the last submitted batch.
export function takeFirstVisit(): boolean {
  const first = !visited
  visited = true
  return first
}
