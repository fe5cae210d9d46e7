// The marketplaces a shop can be given, as the program sends them (one table on the server side).
import { reactive } from 'vue'
import { callEarly } from './earlyCalls'

export interface ShopTypeChoice {
  value: number
  label: string
}

export const SHOP_TYPES = reactive<ShopTypeChoice[]>([])

let loading: Promise<void> | null = null

// Loads the list once; a failed load is tried again on the next call.
export function loadShopTypes(): Promise<void> {
  loading ??= callEarly('FetchList_shop_types').then((r) => {
    if (r.status === 1 && Array.isArray(r.data)) SHOP_TYPES.splice(0, SHOP_TYPES.length, ...(r.data as ShopTypeChoice[]))
    else loading = null
  })
  return loading
}

export function shopTypeLabel(type: number | string): string {
  if (!SHOP_TYPES.length) void loadShopTypes()
  return SHOP_TYPES.find((t) => t.value === Number(type))?.label ?? ''
}
