#!/usr/bin/env node
// "Historie prodejů" on a year of sales, in the real window: from the click on the home
// screen's tile until the first 20 rows of today are drawn, and from the click that clears the
// day range until the first 20 rows of the whole year are drawn; beside them the bare
// search_sales round trip of each filter, timed in the same page. The moment the screen's own
// search has its answer is printed too: before it the screen is mounting, after it drawing.
//
//   node bench/history_bench.mjs [--sales N] [--lines N] [--shifts N] [--cashiers N]
//                                [--count N] [--warmup N] [--beside BINARY] [--rounds N]
//                                [--profile COMMAND]
//
// --beside times another build on the same data in the same run: the two binaries take turns,
// each started afresh for each of --rounds rounds (which share --count between them), so both
// see the same load; each binary's figures are printed under its name. --profile attaches a
// profiler to the web view's process while the clicks of a round run, "{pid}" standing for the
// process id, e.g. --profile "strace -c -f -p {pid}" or "perf stat -e task-clock,page-faults
// -p {pid}"; its report goes to standard error. The load average and the cores the bench may
// use (fewer under taskset) are printed before and after.
//
// The shop is set up through the bridge; the year is then written into pos.db with the sqlite3
// shell while the app is stopped (a checkout per sale through the bridge would take an hour),
// and the app is started again on the same folder. Sales run from 1 January to a minute ago,
// one shift after another, the last one open; the last 300 of them since local midnight, so
// today has a few hundred receipts at any hour.
//
// The cleared range lists the same newest receipts as today's range, so the table may not
// change at all: that search counts as drawn at the first frame after its answer has reached
// the screen and the table shows 20 rows.
//
// The binary is POS_E2E_BINARY (default build/check/talmeno-pos; tools/run-benchmarks passes the
// optimised build); it needs a display and a session bus (dbus-run-session -- xvfb-run -a).
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { parseArgs } from "node:util";
import { call, element, logIn, setUpShop } from "../e2e/lib/backoffice.mjs";
import { APP_ID, appBinary, removeHome, sleep, startApp } from "../e2e/lib/harness.mjs";
import { figures, machine, profiled } from "./window_bench.mjs";

const { values } = parseArgs({
  options: {
    sales: { type: "string", default: "110000" },
    lines: { type: "string", default: "450000" },
    shifts: { type: "string", default: "300" },
    cashiers: { type: "string", default: "5" },
    count: { type: "string", default: "50" },
    warmup: { type: "string", default: "5" },
    beside: { type: "string" },
    rounds: { type: "string" },
    profile: { type: "string" },
  },
});
const int = (name) => Number.parseInt(values[name], 10);
const [sales, lines, shifts, cashiers, count, warmup] = ["sales", "lines", "shifts", "cashiers", "count", "warmup"].map(int);
const binaries = [appBinary(), ...(values.beside ? [values.beside] : [])];
const rounds = values.rounds ? int("rounds") : binaries.length > 1 ? 5 : 1;
if (!(sales > 0 && lines >= sales && shifts > 0 && shifts <= sales && cashiers > 0 && count > 0 && warmup >= 0 && rounds > 0)) {
  console.error("--sales, --shifts, --cashiers, --count and --rounds must be positive, --lines at least --sales, --warmup zero or more");
  process.exit(2);
}
const MANAGER = { name: "Vedoucí Měření", pin: "2468" };
const GOODS = 40;
const TODAYS = 300;

// The year as the back end would have written it: every sale with its lines, its total and one
// payment that settles it; every 50th a refund of a sale shortly before it. Ids are UUID text
// (version 7, as the back end makes them), numbered per table. No ANALYZE: a shop's database
// has no statistics, and the planner's choices without them are the ones measured.
function yearSql({ year, periodId, cashierIds, goods, taxRates, midnightEpoch, endEpoch }) {
  const startEpoch = Math.floor(Date.UTC(year, 0, 1) / 1000);
  // The time of the sale with index x (from 0): the last TODAYS sales fall evenly between local
  // midnight and the end, the others evenly from 1 January to midnight, so that today holds
  // them at any hour (spread over the whole year evenly, the first hours of a day held fewer
  // than a page of receipts).
  const todays = Math.min(TODAYS, sales);
  const earlier = sales - todays;
  const midnight = Math.max(startEpoch, midnightEpoch);
  const when = (x) =>
    `(CASE WHEN (${x}) < ${earlier} THEN ${startEpoch} + (${x}) * ${midnight - startEpoch} / ${Math.max(earlier, 1)} ` +
    `ELSE ${midnight} + ((${x}) - ${earlier}) * ${endEpoch - midnight} / ${todays} END)`;
  const at = (epoch) => `strftime('%Y-%m-%dT%H:%M:%SZ', ${epoch}, 'unixepoch')`;
  // A shift runs from its first sale until just before the next shift's first sale.
  const firstSale = (z) => `((${z}) * ${sales} + ${shifts} - 1) / ${shifts}`;
  const uuid = (group, n) => `printf('00000000-0000-7000-${group}-%012x', ${n})`;
  const people = cashierIds.map((id, i) => `(${i}, '${id}')`).join(", ");
  const products = goods.map((g, i) => `(${i}, '${g.id}', '${g.name.replace(/'/g, "''")}', ${g.priceGross})`).join(", ");
  const rates = taxRates.map((r, i) => `(${i}, ${r})`).join(", ");
  return `PRAGMA foreign_keys = ON;
BEGIN;
CREATE TEMP TABLE people (n INTEGER PRIMARY KEY, id TEXT);
INSERT INTO people VALUES ${people};
CREATE TEMP TABLE goods (n INTEGER PRIMARY KEY, id TEXT, name TEXT, price INTEGER);
INSERT INTO goods VALUES ${products};
CREATE TEMP TABLE rates (n INTEGER PRIMARY KEY, rate REAL);
INSERT INTO rates VALUES ${rates};

WITH RECURSIVE z(zn) AS (SELECT 0 UNION ALL SELECT zn + 1 FROM z WHERE zn + 1 < ${shifts})
INSERT INTO closures (id, sequence_number, status, opened_at, closed_at, opened_by, fiscal_period_id, closed_by,
                      starting_cash, actual_cash)
SELECT ${uuid("8003", "zn + 1")}, printf('U-P1-%s-%04d', '${year}', zn + 1),
       CASE WHEN zn = ${shifts - 1} THEN 'OPEN' ELSE 'CLOSED' END,
       ${at(when(firstSale("zn")))},
       CASE WHEN zn = ${shifts - 1} THEN NULL ELSE ${at(`MAX(${when(firstSale("zn"))}, ${when(firstSale("zn + 1"))} - 1)`)} END,
       (SELECT id FROM people WHERE people.n = zn % ${cashierIds.length}), '${periodId}',
       CASE WHEN zn = ${shifts - 1} THEN NULL ELSE (SELECT id FROM people WHERE people.n = zn % ${cashierIds.length}) END,
       0, CASE WHEN zn = ${shifts - 1} THEN NULL ELSE 0 END
FROM z;

-- The numbers: receipts and refunds each count on in the order of time.
WITH RECURSIVE s(sn) AS (SELECT 0 UNION ALL SELECT sn + 1 FROM s WHERE sn + 1 < ${sales})
INSERT INTO sales (id, sequence_number, timestamp, total_amount, transaction_type, parent_sale_id, cashier_id,
                   closure_id, notes, customer_id)
SELECT ${uuid("8000", "sn + 1")},
       CASE WHEN sn % 50 = 49 THEN printf('R-P1-%s-%04d', '${year}', sn / 50 + 1)
            ELSE printf('S-P1-%s-%04d', '${year}', sn - sn / 50 + 1) END,
       ${at(when("sn"))}, 0,
       CASE WHEN sn % 50 = 49 THEN 'REFUND' ELSE 'SALE' END,
       CASE WHEN sn % 50 = 49 THEN ${uuid("8000", "sn - 39")} END,
       (SELECT id FROM people WHERE people.n = (sn * ${shifts} / ${sales}) % ${cashierIds.length}),
       ${uuid("8003", `sn * ${shifts} / ${sales} + 1`)}, NULL, NULL
FROM s;

-- Four or five lines a sale; a refund's lines give goods back.
WITH RECURSIVE l(ln) AS (SELECT 0 UNION ALL SELECT ln + 1 FROM l WHERE ln + 1 < ${lines})
INSERT INTO sale_items (id, sale_id, item_type, product_id, name, quantity, unit_price_gross, tax_rate)
SELECT ${uuid("8001", "ln + 1")}, ${uuid("8000", `ln * ${sales} / ${lines} + 1`)},
       CASE WHEN ln % 10 = 0 THEN 'MANUAL' ELSE 'PRODUCT' END,
       CASE WHEN ln % 10 = 0 THEN NULL ELSE g.id END,
       CASE WHEN ln % 10 = 0 THEN 'Ostatní ' || (ln % 97) ELSE g.name END,
       (1 + ln % 3) * CASE WHEN (ln * ${sales} / ${lines}) % 50 = 49 THEN -1 ELSE 1 END,
       CASE WHEN ln % 10 = 0 THEN 100 + (ln * 7919) % 50000 ELSE g.price END,
       (SELECT rate FROM rates WHERE rates.n = ln % ${taxRates.length})
FROM l JOIN goods g ON g.n = (ln * 31) % ${goods.length};

UPDATE sales SET total_amount = (SELECT SUM(CAST(ROUND(quantity * unit_price_gross) AS INTEGER))
                                 FROM sale_items WHERE sale_items.sale_id = sales.id);

INSERT INTO payments (id, method, amount, timestamp)
SELECT replace(id, '-8000-', '-8002-'), CASE WHEN rowid % 3 = 0 THEN 'CARD' ELSE 'CASH' END, total_amount, timestamp FROM sales;
INSERT INTO sale_payments (sale_id, payment_id, allocated_amount)
SELECT id, replace(id, '-8000-', '-8002-'), total_amount FROM sales;

INSERT INTO sequences (name, value) VALUES
  ('S-P1-${year}', ${sales} - ${sales} / 50), ('R-P1-${year}', ${sales} / 50), ('U-P1-${year}', ${shifts})
  ON CONFLICT (name) DO UPDATE SET value = excluded.value;
COMMIT;
SELECT 'foreign key faults: ' || COUNT(*) FROM pragma_foreign_key_check;
`;
}

const PAGE_LOOP = `const [count, warmup, done] = arguments;
(async () => {
  const bridge = window.__TALMENO__;
  // The bridge object is frozen; its answers are read with JSON.parse, so a page of results
  // parsed is the moment the screen's search has its answer.
  const parse = JSON.parse;
  const pages = [];
  JSON.parse = function (text, reviver) {
    const v = parse.call(JSON, text, reviver);
    if (v !== null && typeof v === "object" && Array.isArray(v.items) && "nextCursor" in v) pages.push(performance.now());
    return v;
  };
  const shown = (css) => [...document.querySelectorAll(css)].filter((e) => e.getClientRects().length > 0);
  const norm = (e) => e.textContent.replace(/\\s+/g, " ").trim();
  const tile = () => shown('[data-testid="dashboard-card"]').find((e) => norm(e).includes("Historie prodejů"));
  const rows = () => shown('[data-testid="sale-row"]');
  const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
  const tick = () => new Promise((r) => setTimeout(r, 0));
  const until = async (probe, what, t0) => {
    for (;;) {
      await tick();
      if (probe()) return;
      if (performance.now() - t0 > 20000) throw new Error("never: " + what);
    }
  };
  // The day range's own clear button, in the picker's right section.
  const clearButton = () => shown('[data-testid="sales-history-screen"] .mantine-DatePickerInput-section button')[0];

  async function openHistory() {
    await until(() => tile(), "the home tile", performance.now());
    await frame();
    const before = pages.length;
    // The moment the rows are put into the page (counted without asking for a layout, which
    // would draw them early): after it the time is WebKit's style, layout and painting.
    let inserted = 0;
    const watch = new MutationObserver(() => {
      if (document.querySelectorAll('[data-testid="sale-row"]').length >= 20) {
        inserted = performance.now();
        watch.disconnect();
      }
    });
    watch.observe(document.body, { childList: true, subtree: true });
    const t0 = performance.now();
    tile().click();
    await until(() => rows().length === 20, "20 rows of today", t0);
    await frame();
    watch.disconnect();
    return [performance.now() - t0, pages[before] - t0, inserted - t0];
  }
  async function clearRange() {
    await until(() => clearButton(), "the range's clear button", performance.now());
    const before = pages.length;
    const t0 = performance.now();
    clearButton().click();
    await until(() => pages.length > before && rows().length === 20, "20 rows of the year", t0);
    // The answer's rows are committed in a task of their own; the frame after it draws them.
    await tick();
    await frame();
    return performance.now() - t0;
  }
  async function home() {
    history.back();
    await until(() => tile(), "the home tile after going back", performance.now());
  }

  const today = [];
  const answered = [];
  const inserted = [];
  const cleared = [];
  for (let i = 0; i < warmup + count; i++) {
    const [a, answer, put] = await openHistory();
    const b = await clearRange();
    if (i >= warmup) { today.push(a); answered.push(answer); inserted.push(put); cleared.push(b); }
    await home();
  }
  JSON.parse = parse;
  // The filters the screen sends: today as local midnight to the last millisecond of the day.
  const now = new Date();
  const day = (h, m, s, ms) => new Date(now.getFullYear(), now.getMonth(), now.getDate(), h, m, s, ms).toISOString();
  const filter = { query: null, dateFrom: day(0, 0, 0, 0), dateTo: day(23, 59, 59, 999), cashier: null, customer: null };
  const todayArgs = { filter, cursor: null, limit: 20 };
  const clearedArgs = { filter: { ...filter, dateFrom: null, dateTo: null }, cursor: null, limit: 20 };
  const first = (await bridge.invoke("search_sales", todayArgs)).items;
  async function trips(args) {
    for (let i = 0; i < warmup; i++) await bridge.invoke("search_sales", args);
    const out = [];
    for (let i = 0; i < count; i++) {
      const t0 = performance.now();
      await bridge.invoke("search_sales", args);
      out.push(performance.now() - t0);
    }
    return out;
  }
  const todayTrips = await trips(todayArgs);
  const clearedTrips = await trips(clearedArgs);
  done({ today, answered, inserted, cleared, todayTrips, clearedTrips, todayArgs, rowsShown: first.length, newest: first[0] && first[0].sequenceNumber });
})().catch((e) => done({ error: String(e) + (e && e.stack ? " " + e.stack : "") }));`;

async function waitForClosedStore(db) {
  // The app leaves its write-ahead log behind only while it still has the store open.
  for (let i = 0; i < 100 && existsSync(`${db}-wal`); i++) await sleep(100);
}

let app = await startApp();
const dirs = app.dirs;
try {
  await app.waitForPage();
  const { manager, period, taxes, year } = await setUpShop(app, MANAGER);
  await call(app, "authenticate_user", { id: manager.id, pin: MANAGER.pin });
  const cashierIds = [];
  for (let i = 1; i <= cashiers; i++) {
    const user = await call(app, "add_user", { data: { name: `Pokladní ${i}`, role: "CASHIER", pin: String(1000 + i) } });
    cashierIds.push(user.id);
  }
  for (let i = 1; i <= GOODS; i++) {
    await call(app, "add_goods", {
      data: { name: `Zboží ${String(i).padStart(2, "0")}`, priceGross: 1000 + i * 37, taxId: (i % 3 === 0 ? taxes[0] : taxes[21]).id, categoryId: null, priority: null, plu: null, sku: null, ean: null },
    });
  }
  const goods = (await call(app, "search_products", { filter: { query: "Zboží", showArchived: null, sort: null }, cursor: null, limit: GOODS })).items;
  await app.stop();
  const db = join(dirs.dataHome, APP_ID, "pos.db");
  await waitForClosedStore(db);
  const filled = Date.now();
  const midnight = new Date();
  midnight.setHours(0, 0, 0, 0);
  const midnightEpoch = Math.floor(midnight.getTime() / 1000);
  // A minute ago, but never before midnight: today's sales stay in today.
  const endEpoch = Math.max(Math.floor(Date.now() / 1000) - 60, midnightEpoch);
  const sql = yearSql({ year, periodId: period.id, cashierIds, goods, taxRates: [21, 21, 21, 0], midnightEpoch, endEpoch });
  let faults;
  try {
    faults = execFileSync("sqlite3", ["-bail", db], { input: sql, stdio: ["pipe", "pipe", "pipe"] }).toString().trim();
  } catch (err) {
    throw new Error(`sqlite3 could not write the year: ${err.stderr}`);
  }
  if (faults !== "foreign key faults: 0") throw new Error(`the year's data is not whole: ${faults}`);
  const fillSeconds = (Date.now() - filled) / 1000;

  console.log(
    `sale history on ${sales} sales, ${lines} lines, ${shifts} shifts, ${cashiers} cashiers (filled in ${fillSeconds.toFixed(1)} s; ` +
      `${count} runs after ${warmup} warm-up in each of ${rounds} round(s) per binary)`,
  );
  console.log(`  before: ${machine()}`);
  // Each round starts every binary afresh on the same folder, in turn (the order alternating),
  // so that the binaries share the machine's moods.
  const runs = binaries.map(() => ({ today: [], answered: [], inserted: [], cleared: [], todayTrips: [], clearedTrips: [] }));
  const perRound = Math.ceil(count / rounds);
  for (let round = 0; round < rounds; round++) {
    const order = binaries.map((_, i) => i);
    if (round % 2 === 1) order.reverse();
    for (const i of order) {
      app = await startApp({ dirs, binary: binaries[i] });
      await app.waitForPage();
      await logIn(app, MANAGER);
      await element(app, '[data-testid="dashboard-card"]', { contains: "Historie prodejů", timeoutMs: 60_000 });
      const profile = round === 0 ? values.profile : undefined;
      if (profile) console.error(`=== ${profile}: ${binaries[i]}`);
      const run = await profiled(app, profile, () => app.executeAsync(PAGE_LOOP, perRound, warmup));
      if (run.error) throw new Error(run.error);
      if (run.rowsShown !== 20) throw new Error(`today's range gave ${run.rowsShown} rows, not 20`);
      for (const key of Object.keys(runs[i])) runs[i][key].push(...run[key]);
      await app.stop();
    }
  }
  console.log(`  after:  ${machine()}`);
  const report = (label, times) => console.log(`    ${label.padEnd(44)} ${figures(times)}`);
  binaries.forEach((binary, i) => {
    console.log(`  ${binary}`);
    report('click on "Historie prodejů" to 20 rows (today)', runs[i].today);
    report("  of which: click to the search's answer", runs[i].answered);
    report("            click to the rows in the page", runs[i].inserted);
    report("search_sales, today's range", runs[i].todayTrips);
    report("clearing the range to 20 rows (the year)", runs[i].cleared);
    report("search_sales, no range", runs[i].clearedTrips);
  });
} finally {
  await app.stop();
  removeHome(dirs);
}
