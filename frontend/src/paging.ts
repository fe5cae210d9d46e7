// Paging shared by every list: sizes 10/20/50, starting at 10; a size change goes back to page 1.
import { reactive } from 'vue'

export const PAGE_SIZES = [10, 20, 50]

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
