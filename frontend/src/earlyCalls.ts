// The calls the first screen and the frame make on a cold start. index.html sends them while the
// main code still downloads (window.quvixEarly); this module takes their answers, so they are in
// before the frame is built and its first paint already shows them. Without that list nothing is
// sent early and every call goes out as usual.
import { App, resultOf, type Args, type Result } from './api'

interface EarlyCall {
  method: string
  args: Args
  response: Promise<Response>
}

const key = (method: string, args: Args) => `${method} ${JSON.stringify(args)}`
const listed = (window as { quvixEarly?: EarlyCall[] }).quvixEarly ?? []
const sent = new Map(listed.map((call) => [key(call.method, call.args), resultOf(call.response)]))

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
