// The calls the first screen and the frame make on a cold start, sent the moment the page's code
// starts running: main.ts imports this module first, and it needs nothing but api.ts, so the
// answers are in before the frame is built and its first paint already shows them.
import { App, type Args, type Result } from './api'

// The shops list's first page as usePaging starts it, the active shop, the menu's module flags and
// the shop type names.
const FIRST_CALLS: [string, Args][] = [
  ['FetchShopList', { currentPage: 1, pageSize: 10 }],
  ['LoadShopData', {}],
  ['GetHidenStatus', {}],
  ['FetchList_shop_types', {}],
]

const key = (method: string, args: Args) => `${method} ${JSON.stringify(args)}`
const sent = new Map(FIRST_CALLS.map(([method, args]) => [key(method, args), App[method](args)]))

// Settles when every early answer is in, or after `ms` at most: the frame is built once they are
// there, so its first paint is whole rather than refilled a moment later.
export function earlyAnswers(ms: number): Promise<unknown> {
  return Promise.race([Promise.all(sent.values()), new Promise((resolve) => setTimeout(resolve, ms))])
}

// The early answer to exactly this call, once; any other call, or the same one again, is sent now.
export function callEarly(method: string, args: Args = {}): Promise<Result> {
  const early = sent.get(key(method, args))
  if (!early) return App[method](args)
  sent.delete(key(method, args))
  return early
}
