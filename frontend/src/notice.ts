// Shared conventions: notices after a call, and the "提示" confirmation before destructive work.
import { ok, type Result } from './api'

// Success shows `success` (or the method's message); anything else `failure` (or the method's message).
export function notify(result: Result, success?: string, failure?: string): boolean {
  if (ok(result)) {
    ElMessage.success(success ?? String(result.message || '操作成功'))
    return true
  }
  ElMessage.error(failure ?? String(result.message || '操作失败'))
  return false
}

export function warn(text: string): void {
  ElMessage.warning(text)
}

// Resolves true when the seller confirms; cancelling does nothing. The box's code comes with the
// first question, not with the first paint.
export async function confirm(text: string): Promise<boolean> {
  const { askConfirm } = await import('./confirmBox')
  return askConfirm(text)
}

// "3 个产品（A1、A2、A3）": how many, and the first few by name, for a confirmation.
export function countNamed(names: string[], unit: string, shown = 5): string {
  const listed = names.filter((n) => n !== '').slice(0, shown)
  if (!listed.length) return `${names.length} ${unit}`
  return `${names.length} ${unit}（${listed.join('、')}${names.length > listed.length ? ' 等' : ''}）`
}
