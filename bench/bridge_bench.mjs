#!/usr/bin/env node
// Page-to-back-end round trips through the real bridge of the real window.
//
// The loop runs inside the page (one WebDriver call for the whole series), so the figures
// are what a screen sees: invoke() to settled promise, timed with performance.now(). Each
// call waits for the previous one, as a screen that awaits its command does.
//
//   node bench/bridge_bench.mjs [--command NAME] [--args JSON] [--count N] [--warmup N]
//
// The binary is POS_E2E_BINARY (default build/check/talmeno-pos); it needs a display and a
// session bus, so run it under `dbus-run-session -- xvfb-run -a` (tools/run-benchmarks does).
//
// WebKit rounds performance.now() down to whole milliseconds unless the page is
// cross-origin isolated (then 20 us). With the coarse clock each call starts right after a
// tick; the page counts spin-loop turns through one whole tick just before the call and
// through the rest of the last tick after it, which gives the unused part of that
// millisecond. Checked against the 20 us clock of an isolated page, that estimate was off by
// 0.035 ms per call on average. The same number of calls back to back, timed as one series,
// is printed beside it: that is the throughput of a page that does not wait between calls.
import { parseArgs } from "node:util";
import { removeHome, startApp } from "../e2e/lib/harness.mjs";

const { values } = parseArgs({
  options: {
    command: { type: "string", default: "no_such_command" },
    args: { type: "string", default: "{}" },
    count: { type: "string", default: "1000" },
    warmup: { type: "string", default: "50" },
  },
});
const count = Number.parseInt(values.count, 10);
const warmup = Number.parseInt(values.warmup, 10);
if (!(count > 0) || !(warmup >= 0)) {
  console.error("--count must be a positive number and --warmup zero or more");
  process.exit(2);
}
const commandArgs = JSON.parse(values.args);

// Nearest-rank percentile of sorted samples.
function percentile(sorted, p) {
  const rank = Math.ceil((p / 100) * sorted.length);
  return sorted[Math.min(sorted.length, Math.max(1, rank)) - 1];
}

function median(sorted) {
  const n = sorted.length;
  return n % 2 === 1 ? sorted[(n - 1) / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
}

const PAGE_LOOP = `const [command, args, count, warmup, done] = arguments;
(async () => {
  const bridge = window.__TALMENO__;
  const call = async () => {
    try { await bridge.invoke(command, args); return true; } catch { return false; }
  };
  const now = () => performance.now();
  const toNextTick = () => { const t = now(); let turns = 0; while (now() === t) turns++; return turns; };

  // How fine is the clock: the smallest step seen over a few ticks.
  let step = Infinity;
  for (let k = 0, last = now(); k < 20; k++) {
    toNextTick();
    const t = now();
    step = Math.min(step, t - last);
    last = t;
  }
  const coarse = step > 0.1;

  for (let i = 0; i < warmup; i++) await call();
  for (let k = 0; k < 30; k++) toNextTick(); // compiles the spin loop before it is trusted

  const times = new Array(count);
  let failed = 0;
  for (let i = 0; i < count; i++) {
    if (coarse) {
      toNextTick();
      const turnsPerTick = toNextTick();
      const t0 = now();
      if (!(await call())) failed++;
      const t1 = now();
      const unused = Math.min(1, toNextTick() / turnsPerTick) * step;
      times[i] = Math.max(0, t1 - t0 + step - unused);
    } else {
      const t0 = now();
      if (!(await call())) failed++;
      times[i] = now() - t0;
    }
  }

  const seriesStart = now();
  for (let i = 0; i < count; i++) await call();
  const series = now() - seriesStart;

  let firstError = null;
  try { await bridge.invoke(command, args); } catch (e) { firstError = typeof e === "string" ? e : String(e && e.message || e); }
  done({ times, series, failed, firstError, step, isolated: self.crossOriginIsolated === true });
})().catch((e) => done({ error: String(e && e.stack || e) }));`;

const app = await startApp();
try {
  await app.waitForPage();
  const run = await app.executeAsync(PAGE_LOOP, values.command, commandArgs, count, warmup);
  if (run.error) throw new Error(run.error);

  const sorted = [...run.times].sort((a, b) => a - b);
  const mean = sorted.reduce((a, b) => a + b, 0) / count;
  const ms = (v) => `${v.toFixed(3)} ms`;
  const how = run.step > 0.1 ? "estimated within each tick" : "measured directly";
  console.log(`bridge round trip: ${values.command} ${JSON.stringify(commandArgs)}`);
  console.log(`  binary     ${app.binary}`);
  console.log(`  calls      ${count} (after ${warmup} warm-up), ${run.failed} rejected` +
    (run.firstError ? ` ("${run.firstError}")` : ""));
  console.log(`  page clock ${ms(run.step)} steps (cross-origin isolated: ${run.isolated}); per-call times ${how}`);
  console.log(`  median     ${ms(median(sorted))}`);
  console.log(`  p99        ${ms(percentile(sorted, 99))}`);
  console.log(`  min / max  ${ms(sorted[0])} / ${ms(sorted[sorted.length - 1])}`);
  console.log(`  mean       ${ms(mean)} (the same calls back to back: ${ms(run.series / count)} per call)`);
} finally {
  await app.stop();
  removeHome(app.dirs);
}
