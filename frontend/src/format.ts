// Times in rows are Unix seconds; the lists show them as local year-month-day hour:minute:second.
const two = (n: number) => String(n).padStart(2, '0')

export function formatTime(seconds: unknown): string {
  const s = Number(seconds)
  if (!s) return ''
  const d = new Date(s * 1000)
  const date = [d.getFullYear(), two(d.getMonth() + 1), two(d.getDate())].join('-')
  return `${date} ${[d.getHours(), d.getMinutes(), d.getSeconds()].map(two).join(':')}`
}
