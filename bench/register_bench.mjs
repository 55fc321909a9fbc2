#!/usr/bin/env node
// "Přidat" on the register with a full cart, in the real window: from the click on a goods
// row's button until the cart panel shows that line's new quantity and total, beside the bare
// round trip the screen makes of it (add_product_to_cart, then find_cart) timed in the same
// page. The loop runs inside the page, so the figures are what the cashier sees.
//
//   node bench/register_bench.mjs [--lines N] [--count N] [--warmup N]
//
// The binary is POS_E2E_BINARY (default build/check/talmeno-pos; tools/run-benchmarks passes the
// optimised build); it needs a display and a session bus (dbus-run-session -- xvfb-run -a).
import { parseArgs } from "node:util";
import { call, element, go, logIn, setUpShop } from "../e2e/lib/backoffice.mjs";
import { removeHome, startApp } from "../e2e/lib/harness.mjs";

const { values } = parseArgs({
  options: {
    lines: { type: "string", default: "50" },
    count: { type: "string", default: "200" },
    warmup: { type: "string", default: "10" },
  },
});
const lines = Number.parseInt(values.lines, 10);
const count = Number.parseInt(values.count, 10);
const warmup = Number.parseInt(values.warmup, 10);
const MANAGER = { name: "Vedoucí Měření", pin: "2468" };
const TARGET = "Zboží 01";

const PAGE_LOOP = `const [target, count, warmup, done] = arguments;
(async () => {
  const bridge = window.__TALMENO__;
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
    button.click();
    for (;;) {
      await new Promise((r) => setTimeout(r, 0));
      const now = shown();
      if (now && now.qty === want && now.total !== before.total) return performance.now() - t0;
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
  for (let i = 0; i < count; i++) { clicks.push(await clickOnce()); await frame(); }
  for (let i = 0; i < warmup; i++) await roundTrip();
  const trips = [];
  for (let i = 0; i < count; i++) trips.push(await roundTrip());
  done({ clicks, trips, cartLines: document.querySelectorAll('[data-testid="cart-item"]').length });
})().catch((e) => done({ error: String(e && e.stack || e) }));`;

function percentile(sorted, p) {
  const rank = Math.ceil((p / 100) * sorted.length);
  return sorted[Math.min(sorted.length, Math.max(1, rank)) - 1];
}

const app = await startApp();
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
  await go(app, "register");
  await element(app, '[data-testid="goods-row"]', { contains: TARGET, timeoutMs: 60_000 });
  await element(app, '[data-testid="cart-item"]', { contains: TARGET, timeoutMs: 60_000 });
  const run = await app.executeAsync(PAGE_LOOP, TARGET, count, warmup);
  if (run.error) throw new Error(run.error);
  const report = (label, times) => {
    const sorted = [...times].sort((a, b) => a - b);
    const n = sorted.length;
    const median = n % 2 === 1 ? sorted[(n - 1) / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    console.log(`  ${label.padEnd(34)} median ${median.toFixed(1)} ms, p95 ${percentile(sorted, 95).toFixed(1)} ms, max ${sorted[n - 1].toFixed(1)} ms`);
  };
  console.log(`register "Přidat" with ${run.cartLines} lines in the cart (${count} clicks after ${warmup} warm-up, binary ${app.binary})`);
  report("click to quantity and total shown", run.clicks);
  report("add_product_to_cart + find_cart", run.trips);
} finally {
  await app.stop();
  removeHome(app.dirs);
}
