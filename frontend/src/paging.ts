// Paging shared by every list: sizes 10/20/50, starting at 10; a size change goes back to page 1.
import { reactive, ref, type Ref } from 'vue'
import { App, ok, type Args } from './api'
import { notify } from './notice'
import { slowFlag } from './slowFlag'

export const PAGE_SIZES = [10, 20, 50]
// The AI order lists offer larger pages too.
export const AI_PAGE_SIZES = [10, 20, 50, 100, 200]

// What a list method answers for a page without rows.
const EMPTY_PAGE = '操作失败2'

export function usePaging(load: () => void, sizes: number[] = PAGE_SIZES) {
  const paging = reactive({ currentPage: 1, pageSize: sizes[0], total: 0, sizes })
  return {
    paging,
    args: () => ({ currentPage: paging.currentPage, pageSize: paging.pageSize }),
    onPage(page: number) {
      paging.currentPage = page
      load()
    },
    onSize(size: number) {
      paging.pageSize = size
      paging.currentPage = 1
      load()
    },
  }
}

// One paged list method with its filters. A page left empty by a deletion steps back to the last
// page that has rows; an empty list is not an error worth a notice.
export function usePagedList<T>(method: string, filters: () => Args = () => ({}), sizes: number[] = PAGE_SIZES) {
  const rows = ref<T[]>([]) as Ref<T[]>
  const busy = ref(false)
  const pager = usePaging(() => load(), sizes)

  async function load(report = false): Promise<void> {
    busy.value = true
    const r = await App[method]({ ...filters(), ...pager.args() })
    busy.value = false
    if (ok(r)) {
      rows.value = (r.data as T[]) ?? []
      pager.paging.total = Number(r.total) || 0
      return
    }
    if (r.message === EMPTY_PAGE && pager.paging.currentPage > 1) {
      pager.paging.currentPage -= 1
      return load(report)
    }
    rows.value = []
    pager.paging.total = 0
    if (report && r.message !== EMPTY_PAGE) notify(r)
  }

  // loading: the list's mask, shown only while an answer is slow
  return { rows, loading: slowFlag(busy), load, ...pager }
}
