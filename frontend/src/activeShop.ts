// The active shop as every screen shows it: most lists belong to it, so without one they would
// look empty for no visible reason. Refreshed at start and whenever the shops screen changes it.
import { reactive } from 'vue'
import { ok } from './api'
import { callEarly } from './earlyCalls'

export const NO_ACTIVE_SHOP = '请先在店铺管理启用店铺'

export const activeShop = reactive({ known: false, shopId: 0, name: '' })

export async function refreshActiveShop(): Promise<void> {
  const r = await callEarly('LoadShopData')
  const data = r.data as { shop_id?: number; shop_name?: string } | undefined
  activeShop.shopId = ok(r) ? Number(data?.shop_id) || 0 : 0
  activeShop.name = ok(r) ? String(data?.shop_name ?? '') : ''
  activeShop.known = true
}

export function hasActiveShop(): boolean {
  return !activeShop.known || activeShop.shopId !== 0
}

// A shop-bound list's empty text: says why it is empty when no shop is on.
export function shopListEmptyText(): string {
  return hasActiveShop() ? '暂无数据' : NO_ACTIVE_SHOP
}
