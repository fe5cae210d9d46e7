// The one way the page talks to the program: POST /api/App/<Method> with a map of texts.
// The token comes from the meta tag the server puts into the page.

export type Args = Record<string, string | number>

// A bound method's answer: status 1 on success, anything else a failure with its message.
export interface Result {
  status?: number
  message?: string
  [key: string]: unknown
}

function token(): string {
  return document.querySelector('meta[name="quvix-token"]')?.getAttribute('content') ?? ''
}

function call<T = Result>(method: string, args: Args = {}): Promise<T> {
  const body: Record<string, string> = {}
  for (const [key, value] of Object.entries(args)) body[key] = String(value ?? '')
  const sent = fetch(`/api/App/${method}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', 'X-Quvix-Token': token() },
    body: JSON.stringify(body),
  })
  return resultOf<T>(sent)
}

// A sent call's answer; a call that never reached the program answers as a failure.
export async function resultOf<T = Result>(sent: Promise<Response>): Promise<T> {
  let res: Response
  try {
    res = await sent
  } catch {
    return { status: -1, message: '无法连接本地服务' } as T
  }
  try {
    return (await res.json()) as T
  } catch {
    return { status: -1, message: `请求失败 (${res.status})` } as T
  }
}

// App.FetchShopList({currentPage: 1, pageSize: 10}) and so on for every bound method.
export const App = new Proxy({} as Record<string, <T = Result>(args?: Args) => Promise<T>>, {
  get: (_target, method: string) => (args?: Args) => call(method, args),
})

export function ok(result: Result | null | undefined): boolean {
  return Number(result?.status) === 1
}

// A picture the API serves (it needs the token header, so an <img> cannot fetch it itself), as an
// object URL for the page; '' when there is none. The caller revokes it when done.
export async function pictureUrl(path: string): Promise<string> {
  try {
    const res = await fetch(path, { headers: { 'X-Quvix-Token': token() } })
    if (!res.ok) return ''
    return URL.createObjectURL(await res.blob())
  } catch {
    return ''
  }
}
