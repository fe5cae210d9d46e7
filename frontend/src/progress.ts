// Progress events from GET /subscribe/sysenv: `gamelog` carries a JSON array of progress lines,
// `chatlog` one counter message. Each screen reads its own log and counters from here.
import { reactive } from 'vue'

export const LOG_LIMIT = 50

export const progress = reactive({
  localLog: [] as string[],
  draftLog: [] as string[],
  commonLog: [] as string[],
  // task0…task7: online 未处理/成功/失败/总数量, then the same four for the draft box.
  localCounters: [0, 0, 0, 0, 0, 0, 0, 0],
  // task0…task5: 未处理, 任务1, 任务2, 任务3, 成功, 总任务.
  draftCounters: [0, 0, 0, 0, 0, 0],
})

function clock(d = new Date()): string {
  return [d.getHours(), d.getMinutes(), d.getSeconds()].map((n) => String(n).padStart(2, '0')).join(':')
}

function append(log: string[], lines: string[]): void {
  const stamp = clock()
  for (const line of lines) log.push(`${stamp} - ${line}`)
  if (log.length > LOG_LIMIT) log.splice(0, log.length - LOG_LIMIT)
}

export function clearLog(log: string[]): void {
  log.splice(0, log.length)
}

export function onGamelog(data: string): void {
  if (!data) return
  let lines: string[]
  try {
    const parsed = JSON.parse(data)
    lines = Array.isArray(parsed) ? parsed.map(String) : [String(parsed)]
  } catch {
    lines = [data]
  }
  if (data.includes('LOCALUP')) append(progress.localLog, lines)
  else if (data.includes('YUNUP')) append(progress.draftLog, lines)
  else append(progress.commonLog, lines)
}

export function onChatlog(data: string): void {
  if (!data) return
  let info: Record<string, unknown>
  try {
    info = JSON.parse(data)?.taskinfo ?? {}
  } catch {
    return
  }
  const copy = (target: number[]) => target.forEach((_, i) => (target[i] = Number(info[`task${i}`]) || 0))
  if (data.includes('msg_yunup')) copy(progress.draftCounters)
  else if (data.includes('msg_localup')) copy(progress.localCounters)
}

// Opens the stream; the returned function closes it. The address is relative so the request is
// same-origin and carries the page's cookie, which the program asks for.
export async function openProgressStream(): Promise<() => void> {
  const source = new EventSource('/subscribe/sysenv')
  source.addEventListener('gamelog', (e) => onGamelog((e as MessageEvent).data))
  source.addEventListener('chatlog', (e) => onChatlog((e as MessageEvent).data))
  return () => source.close()
}
