// The "提示" confirmation box, in a chunk of its own (see notice.ts).
export async function askConfirm(text: string): Promise<boolean> {
  try {
    await ElMessageBox.confirm(text, '提示', { type: 'warning', confirmButtonText: '确定', cancelButtonText: '取消' })
    return true
  } catch {
    return false
  }
}
