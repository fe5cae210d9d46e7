// BullMQ baseline: the same workload as bench/queue_throughput.cpp on the same Redis.
// Enqueue N no-op jobs one by one into one queue while a worker with concurrency W processes
// them; report jobs per second end to end and Redis commands per job.
//   node bullmq_bench.mjs [--port 6379] [--tasks 20000] [--workers 3]
import { Queue, Worker } from 'bullmq';
import IORedis from 'ioredis';

const arg = (name, fallback) => {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 ? Number(process.argv[i + 1]) : fallback;
};
const port = arg('port', 6379);
const tasks = arg('tasks', 20000);
const workers = arg('workers', 3);

const connection = { host: '127.0.0.1', port, maxRetriesPerRequest: null };
const admin = new IORedis(connection);
await admin.flushall();

const commandStats = async () => {
  const text = await admin.info('commandstats');
  const stats = {};
  for (const m of text.matchAll(/cmdstat_([^:]+):calls=(\d+)/g)) stats[m[1]] = Number(m[2]);
  return stats;
};

let done = 0;
let finished;
const allDone = new Promise((resolve) => { finished = resolve; });
const worker = new Worker('bench', async () => {}, { connection, concurrency: workers });
worker.on('completed', () => {
  if (++done === tasks) finished(performance.now());
});
await worker.waitUntilReady();
const queue = new Queue('bench', { connection });
await queue.waitUntilReady();
await admin.config('RESETSTAT');

// Same job options as ours: no retention after success, 25 retries with a growing delay.
const opts = { removeOnComplete: true, attempts: 26, backoff: { type: 'exponential', delay: 10000 } };
const start = performance.now();
for (let i = 0; i < tasks; i++) await queue.add('noop', {}, opts);
const enqueued = performance.now();
const end = await allDone;
const stats = await commandStats();
let total = 0;
for (const [name, calls] of Object.entries(stats)) if (name !== 'info' && name !== 'config') total += calls;
const seconds = (end - start) / 1000;
console.log(`bullmq  tasks=${tasks} concurrency=${workers}  ${(tasks / seconds).toFixed(0)} tasks/s end to end` +
  ` (enqueue alone ${(tasks / ((enqueued - start) / 1000)).toFixed(0)}/s)  ${(total / tasks).toFixed(2)} Redis commands/task` +
  ` (${(((stats.evalsha || 0) + (stats.eval || 0)) / tasks).toFixed(2)} script calls/task)`);
console.log(`RESULT bullmq ${(tasks / seconds).toFixed(1)} ${(total / tasks).toFixed(3)}`);
await worker.close();
await queue.close();
await admin.quit();
