#!/usr/bin/env node
// "Přidat" on the register with a full cart, in the real window: from the click on a goods
// row's button until the cart panel shows that line's new quantity and total, beside the bare
// round trip the screen makes of it (add_product_to_cart, then find_cart) timed in the same
// page. The loop runs inside the page, so the figures are what the cashier sees.
//
//   node bench/register_bench.mjs [--lines N] [--count N] [--warmup N] [--beside BINARY]
//                                 [--rounds N] [--profile COMMAND]
//
// --beside, --rounds and --profile as in bench/history_bench.mjs: another build timed on the
// same cart in the same run, the binaries taking turns, and a profiler on the web view's
// process during the first round's clicks. The load average and the cores the bench may use
// are printed before and after.
//
// The binary is POS_E2E_BINARY (default build/check/talmeno-pos; tools/run-benchmarks passes the
// optimised build); it needs a display and a session bus (dbus-run-session -- xvfb-run -a).
import { parseArgs } from "node:util";
import { call, element, go, logIn, setUpShop } from "../e2e/lib/backoffice.mjs";
import { appBinary, removeHome, startApp } from "../e2e/lib/harness.mjs";
import { figures, machine, profiled } from "./window_bench.mjs";

const { values } = parseArgs({
  options: {
    lines: { type: "string", default: "50" },
    count: { type: "string", default: "200" },
    warmup: { type: "string", default: "10" },
    beside: { type: "string" },
    rounds: { type: "string" },
    profile: { type: "string" },
  },
});
const lines = Number.parseInt(values.lines, 10);
const count = Number.parseInt(values.count, 10);
const warmup = Number.parseInt(values.warmup, 10);
const binaries = [appBinary(), ...(values.beside ? [values.beside] : [])];
const rounds = values.rounds ? Number.parseInt(values.rounds, 10) : binaries.length > 1 ? 5 : 1;
if (!(lines > 0 && count > 0 && warmup >= 0 && rounds > 0)) {
  console.error("--lines, --count and --rounds must be positive, --warmup zero or more");
  process.exit(2);
}
const MANAGER = { name: "Vedoucí Měření", pin: "2468" };
const TARGET = "Zboží 01";

const PAGE_LOOP = `const [target, count, warmup, done] = arguments;
(async () => {
  const bridge = window.__TALMENO__;
  // The bridge's answers are read with JSON.parse: the moment a cart is parsed is the moment the
  // screen has the cart it then draws.
  const parse = JSON.parse;
  // The addition answers null, the read the cart.
  const carts = [];
  const nulls = [];
  JSON.parse = function (text, reviver) {
    const v = parse.call(JSON, text, reviver);
    if (v === null) nulls.push(performance.now());
    else if (typeof v === "object" && Array.isArray(v.items) && Array.isArray(v.payments)) carts.push(performance.now());
    return v;
  };
  const norm = (e) => e.textContent.replace(/\\s+/g, " ").trim();
  const row = () => [...document.querySelectorAll('[data-testid="goods-row"]')].find((r) => norm(r).includes(target));
  const line = () => [...document.querySelectorAll('[data-testid="cart-item"]')].find((r) => norm(r).startsWith(target));
  const shown = () => {
    const l = line();
    return l && { qty: norm(l.querySelector('[data-testid="cart-item-qty"]')), total: norm(l.querySelector('[data-testid="cart-item-total-price"]')) };
  };
  const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
  const productId = (await bridge.invoke("find_cart", {})).items.find((i) => i.name === target).productId;

  async function clickOnce() {
    const before = shown();
    const want = String(Number(before.qty) + 1);
    const button = row().querySelector('[data-testid="add-product-btn"]');
    const t0 = performance.now();
    const read = carts.length;
    button.click();
    for (;;) {
      await new Promise((r) => setTimeout(r, 0));
      const now = shown();
      if (now && now.qty === want && now.total !== before.total)
        return [performance.now() - t0, carts[carts.length - 1] - t0, carts.length - read, nulls[nulls.length - 1] - t0];
      if (performance.now() - t0 > 10000) throw new Error("the cart never showed " + want);
    }
  }
  async function roundTrip() {
    const t0 = performance.now();
    await bridge.invoke("add_product_to_cart", { productId });
    await bridge.invoke("find_cart", {});
    return performance.now() - t0;
  }

  for (let i = 0; i < warmup; i++) { await clickOnce(); await frame(); }
  const clicks = [];
  const answered = [];
  const added = [];
  for (let i = 0; i < count; i++) {
    const [shownAt, answerAt, reads, addedAt] = await clickOnce();
    if (reads < 1) throw new Error("the cart was shown without being read");
    clicks.push(shownAt);
    answered.push(answerAt);
    added.push(addedAt);
    await frame();
  }
  JSON.parse = parse;
  for (let i = 0; i < warmup; i++) await roundTrip();
  const trips = [];
  for (let i = 0; i < count; i++) trips.push(await roundTrip());
  done({ clicks, added, answered, trips, cartLines: document.querySelectorAll('[data-testid="cart-item"]').length });
})().catch((e) => done({ error: String(e && e.stack || e) }));`;

let app = await startApp();
const dirs = app.dirs;
try {
  await app.waitForPage();
  const { manager, period, taxes } = await setUpShop(app, MANAGER);
  await call(app, "authenticate_user", { id: manager.id, pin: MANAGER.pin });
  for (let i = 1; i <= lines; i++) {
    const name = `Zboží ${String(i).padStart(2, "0")}`;
    await call(app, "add_goods", {
      data: { name, priceGross: 1000 + i, taxId: taxes[21].id, categoryId: null, priority: null, plu: null, sku: null, ean: null },
    });
  }
  const page = await call(app, "search_products", { filter: { query: "Zboží", showArchived: null, sort: null }, cursor: null, limit: lines });
  await logIn(app, MANAGER);
  await call(app, "open_closure", {
    data: { openedAt: new Date().toISOString(), openedBy: manager.id, fiscalPeriodId: period.id, startingCash: 0 },
  });
  for (const p of page.items) await call(app, "add_product_to_cart", { productId: p.id });
  await app.stop();
  console.log(`register "Přidat" with ${lines} lines in the cart (${count} clicks after ${warmup} warm-up in each of ${rounds} round(s) per binary)`);
  console.log(`  before: ${machine()}`);
  // Each round starts every binary afresh on the same cart, in turn (the order alternating).
  const runs = binaries.map(() => ({ clicks: [], added: [], answered: [], trips: [] }));
  const perRound = Math.ceil(count / rounds);
  let cartLines = 0;
  for (let round = 0; round < rounds; round++) {
    const order = binaries.map((_, i) => i);
    if (round % 2 === 1) order.reverse();
    for (const i of order) {
      app = await startApp({ dirs, binary: binaries[i] });
      await app.waitForPage();
      await logIn(app, MANAGER);
      await go(app, "register");
      await element(app, '[data-testid="goods-row"]', { contains: TARGET, timeoutMs: 60_000 });
      await element(app, '[data-testid="cart-item"]', { contains: TARGET, timeoutMs: 60_000 });
      const profile = round === 0 ? values.profile : undefined;
      if (profile) console.error(`=== ${profile}: ${binaries[i]}`);
      const run = await profiled(app, profile, () => app.executeAsync(PAGE_LOOP, TARGET, perRound, warmup));
      if (run.error) throw new Error(run.error);
      cartLines = run.cartLines;
      for (const key of Object.keys(runs[i])) runs[i][key].push(...run[key]);
      await app.stop();
    }
  }
  console.log(`  after:  ${machine()}`);
  if (cartLines !== lines) throw new Error(`the cart showed ${cartLines} lines, not ${lines}`);
  const report = (label, times) => console.log(`    ${label.padEnd(40)} ${figures(times)}`);
  binaries.forEach((binary, i) => {
    console.log(`  ${binary}`);
    report("click to quantity and total shown", runs[i].clicks);
    report("  of which: click to the addition's answer", runs[i].added);
    report("            click to the cart's answer", runs[i].answered);
    report("add_product_to_cart + find_cart", runs[i].trips);
  });
} finally {
  await app.stop();
  removeHome(dirs);
}
