// Progress events from GET /subscribe/sysenv: `gamelog` carries a JSON array of progress lines,
// `chatlog` one counter message. Each screen reads its own log and counters from here.
import { reactive } from 'vue'
import { App, ok } from './api'

// A seller's batch writes a few lines per model: a few hundred keep the whole of one in view.
export const LOG_LIMIT = 300

export const progress = reactive({
  localLog: [] as string[],
  draftLog: [] as string[],
  titleLog: [] as string[],
  imageLog: [] as string[],
  commonLog: [] as string[],
  // task0…task7: online 未处理/成功/失败/总数量, then the same four for the draft box.
  localCounters: [0, 0, 0, 0, 0, 0, 0, 0],
  // task0…task5: 未处理, 任务1, 任务2, 任务3, 成功, 总任务.
  draftCounters: [0, 0, 0, 0, 0, 0],
})

type LogName = 'localLog' | 'draftLog' | 'titleLog' | 'imageLog' | 'commonLog'

// The pipeline tags and the log each one fills.
const TAGS: [string, LogName][] = [
  ['LOCALUP', 'localLog'],
  ['YUNUP', 'draftLog'],
  ['AITITLE', 'titleLog'],
  ['AIIMAGE', 'imageLog'],
]

function logOf(text: string): LogName | undefined {
  return TAGS.find(([tag]) => text.includes(tag))?.[1]
}

function clock(d = new Date()): string {
  return [d.getHours(), d.getMinutes(), d.getSeconds()].map((n) => String(n).padStart(2, '0')).join(':')
}

function append(log: string[], lines: string[], stamp = clock()): void {
  for (const line of lines) log.push(`${stamp} - ${line}`)
  if (log.length > LOG_LIMIT) log.splice(0, log.length - LOG_LIMIT)
}

// A tagged line goes to its pipeline's log; an untagged one follows the lines it came with.
function dispatch(lines: string[], batchText: string, stamp?: string): void {
  const fallback = logOf(batchText) ?? 'commonLog'
  for (const line of lines) append(progress[logOf(line) ?? fallback], [line], stamp)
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
  dispatch(lines, data)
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

// The lines the program broadcast before this page opened, with the time each went out.
async function refillLogs(): Promise<void> {
  const r = await App.LoadRecentProgress({})
  if (!ok(r)) return
  for (const { time, line } of (r.data as { time: number; line: string }[]) ?? [])
    dispatch([String(line)], String(line), clock(new Date(Number(time) * 1000)))
}

// Refills the logs, then opens the stream; the returned function closes it. The address is
// relative so the request is same-origin and carries the page's cookie, which the program asks for.
export async function openProgressStream(): Promise<() => void> {
  await refillLogs()
  const source = new EventSource('/subscribe/sysenv')
  source.addEventListener('gamelog', (e) => onGamelog((e as MessageEvent).data))
  source.addEventListener('chatlog', (e) => onChatlog((e as MessageEvent).data))
  return () => source.close()
}
