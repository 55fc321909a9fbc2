#!/usr/bin/env node
// A scan at the register, in the real window: from a code's Enter in the product search until
// the cart panel shows that line's new quantity and total, beside "Přidat" of the same product
// on the same cart (click to the same drawing) and beside the scan's own bridge calls
// (find_products_by_code, add_product_to_cart, find_cart) timed in the same page. The loop runs
// inside the page: each code's keys are typed into the focused search field as key events with
// the field's input, then Enter, as a scanner's keyboard delivers them.
//
//   node bench/scan_bench.mjs [--database FILE --code EAN] [--lines N] [--count N] [--warmup N]
//
// --database starts the window on a copy of FILE as its pos.db (products_bench's 200,000-product
// catalogue, say, with --code one of its EANs); without it a small shop of 51 products is made.
// The cart holds --lines other lines besides the scanned product's.
//
// The binary is POS_E2E_BINARY (default build/check/talmeno-pos; tools/run-benchmarks passes the
// optimised build); it needs a display and a session bus (dbus-run-session -- xvfb-run -a).
import { parseArgs } from "node:util";
import { call, element, go, logIn, setUpShop } from "../e2e/lib/backoffice.mjs";
import { removeHome, startApp } from "../e2e/lib/harness.mjs";
import { figures, homeWithDatabase, machine } from "./window_bench.mjs";

const { values } = parseArgs({
  options: {
    database: { type: "string" },
    code: { type: "string" },
    lines: { type: "string", default: "20" },
    count: { type: "string", default: "100" },
    warmup: { type: "string", default: "10" },
  },
});
const lines = Number.parseInt(values.lines, 10);
const count = Number.parseInt(values.count, 10);
const warmup = Number.parseInt(values.warmup, 10);
if (!(lines >= 0 && count > 0 && warmup >= 0) || (values.database !== undefined) !== (values.code !== undefined)) {
  console.error("--count must be positive, --lines and --warmup zero or more; --database and --code go together");
  process.exit(2);
}
const MANAGER = { name: "Vedoucí Měření", pin: "2468" };
const SMALL_CODE = "8594000000508";

const PAGE_LOOP = `const [code, count, warmup, done] = arguments;
(async () => {
  const bridge = window.__TALMENO__;
  const parse = JSON.parse;
  // The answers as the page reads them: the lookup's list, the addition's null, the cart.
  const carts = [], lists = [], nulls = [];
  JSON.parse = function (text, reviver) {
    const v = parse.call(JSON, text, reviver);
    if (v === null) nulls.push(performance.now());
    else if (Array.isArray(v)) lists.push(performance.now());
    else if (typeof v === "object" && Array.isArray(v.items) && Array.isArray(v.payments)) carts.push(performance.now());
    return v;
  };
  const norm = (e) => e.textContent.replace(/\\s+/g, " ").trim();
  const productId = (await bridge.invoke("find_products_by_code", { code }))[0].id;
  const name = (await bridge.invoke("find_cart", {})).items.find((i) => i.productId === productId).name;
  const line = () => [...document.querySelectorAll('[data-testid="cart-item"]')].find((r) => norm(r).startsWith(name));
  const shown = () => {
    const l = line();
    return l && { qty: norm(l.querySelector('[data-testid="cart-item-qty"]')), total: norm(l.querySelector('[data-testid="cart-item-total-price"]')) };
  };
  const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
  const field = () => document.querySelector('[data-testid="product-search-input"]');
  const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
  const key = (el, k) => el.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true }));
  // A change the screen makes shows once the line holds the quantity wanted and a new total.
  async function until(before, t0, read) {
    const want = String(Number(before.qty) + 1);
    for (;;) {
      await new Promise((r) => setTimeout(r, 0));
      const now = shown();
      if (now && now.qty === want && now.total !== before.total)
        return [performance.now() - t0, carts[carts.length - 1] - t0, carts.length - read, nulls[nulls.length - 1] - t0, lists[lists.length - 1] - t0];
      if (performance.now() - t0 > 10000) throw new Error("the cart never showed " + want);
    }
  }
  async function scanOnce() {
    const el = field();
    el.focus();
    for (const ch of code) {
      key(el, ch);
      setValue.call(el, el.value + ch);
      el.dispatchEvent(new Event("input", { bubbles: true }));
    }
    await frame();
    const before = shown();
    const read = carts.length;
    const t0 = performance.now();
    key(field(), "Enter");
    return until(before, t0, read);
  }
  function row() {
    return [...document.querySelectorAll('[data-testid="goods-row"]')].find((r) => norm(r).includes(code));
  }
  async function clickOnce() {
    const before = shown();
    const read = carts.length;
    const button = row().querySelector('[data-testid="add-product-btn"]');
    const t0 = performance.now();
    button.click();
    return until(before, t0, read);
  }
  async function roundTrip() {
    const t0 = performance.now();
    const found = await bridge.invoke("find_products_by_code", { code });
    await bridge.invoke("add_product_to_cart", { productId: found[0].id });
    await bridge.invoke("find_cart", {});
    return performance.now() - t0;
  }
  const series = async (once) => {
    for (let i = 0; i < warmup; i++) { await once(); await frame(); }
    const shownAt = [], answered = [], added = [], looked = [];
    for (let i = 0; i < count; i++) {
      const [s, a, reads, n, l] = await once();
      if (reads < 1) throw new Error("the cart was shown without being read");
      shownAt.push(s);
      answered.push(a);
      added.push(n);
      looked.push(l);
      await frame();
    }
    return { shownAt, answered, added, looked };
  };
  // "Přidat" first, on the product's row found by its code; then the field emptied (the list
  // back to the whole catalogue) and the scans.
  const el = field();
  el.focus();
  setValue.call(el, code);
  el.dispatchEvent(new Event("input", { bubbles: true }));
  for (let t0 = performance.now(); !row(); await new Promise((r) => setTimeout(r, 20)))
    if (performance.now() - t0 > 20000) throw new Error("the product's row never listed");
  const clicks = await series(clickOnce);
  document.querySelector('[aria-label="Vymazat hledání"]').click();
  // The list says which search its rows answer and whether one is still on its way.
  const caughtUp = () => {
    const list = document.querySelector('[data-testid="product-list"]');
    return list !== null && list.getAttribute("data-list-query") === "" && list.getAttribute("aria-busy") === "false";
  };
  for (let t0 = performance.now(); !caughtUp(); await new Promise((r) => setTimeout(r, 20)))
    if (performance.now() - t0 > 20000) throw new Error("the list never went back to the catalogue");
  await frame();
  const scans = await series(scanOnce);
  JSON.parse = parse;
  for (let i = 0; i < warmup; i++) await roundTrip();
  const trips = [];
  for (let i = 0; i < count; i++) trips.push(await roundTrip());
  done({ clicks, scans, trips, cartLines: document.querySelectorAll('[data-testid="cart-item"]').length });
})().catch((e) => done({ error: String(e) + " " + String(e && e.stack) }));`;

const app = await startApp({ dirs: values.database ? homeWithDatabase(values.database) : undefined });
const dirs = app.dirs;
const code = values.code ?? SMALL_CODE;
try {
  await app.waitForPage();
  const { manager, period, taxes } = await setUpShop(app, MANAGER);
  await call(app, "authenticate_user", { id: manager.id, pin: MANAGER.pin });
  if (!values.database) {
    for (let i = 0; i <= 50; i++) {
      await call(app, "add_goods", {
        data: {
          name: `Zboží ${String(i).padStart(2, "0")}`,
          priceGross: 1000 + i,
          taxId: taxes[21].id,
          categoryId: null,
          priority: null,
          plu: null,
          sku: null,
          ean: i === 50 ? SMALL_CODE : `85940000${String(i).padStart(5, "0")}`,
        },
      });
    }
  }
  await call(app, "open_closure", {
    data: { openedAt: new Date().toISOString(), openedBy: manager.id, fiscalPeriodId: period.id, startingCash: 0 },
  });
  const first = await call(app, "search_products", { filter: { query: "", showArchived: null, sort: null }, cursor: null, limit: lines + 5 });
  const target = (await call(app, "find_products_by_code", { code }))[0];
  if (!target) throw new Error(`no product holds the code ${code}`);
  for (const p of first.items.filter((p) => p.type === "GOODS" && p.id !== target.id).slice(0, lines))
    await call(app, "add_product_to_cart", { productId: p.id });
  await call(app, "add_product_to_cart", { productId: target.id });
  await logIn(app, MANAGER);
  await go(app, "register");
  await element(app, '[data-testid="cart-item"]', { contains: target.name, timeoutMs: 60_000 });
  await element(app, '[data-testid="product-panel"]', { timeoutMs: 60_000 });
  console.log(
    `register scan of ${code} ${values.database ? `on ${values.database}` : "on a shop of 51 products"}` +
      `, ${lines + 1} lines in the cart (${count} of each after ${warmup} warm-up)`,
  );
  console.log(`  before: ${machine()}`);
  const run = await app.executeAsync(PAGE_LOOP, code, count, warmup);
  if (run.error) throw new Error(run.error);
  console.log(`  after:  ${machine()}`);
  if (run.cartLines !== lines + 1) throw new Error(`the cart showed ${run.cartLines} lines, not ${lines + 1}`);
  const report = (label, times) => console.log(`    ${label.padEnd(44)} ${figures(times)}`);
  const median = (t) => [...t].sort((a, b) => a - b)[Math.floor(t.length / 2)];
  const p95 = (t) => [...t].sort((a, b) => a - b)[Math.min(t.length, Math.ceil(0.95 * t.length)) - 1];
  console.log(`  ${app.binary}`);
  report("scan: Enter to quantity and total shown", run.scans.shownAt);
  report("  of which: Enter to the lookup's answer", run.scans.looked);
  report("            Enter to the addition's answer", run.scans.added);
  report("            Enter to the cart's answer", run.scans.answered);
  report('"Přidat": click to quantity and total shown', run.clicks.shownAt);
  report("  of which: click to the addition's answer", run.clicks.added);
  report("            click to the cart's answer", run.clicks.answered);
  report("find_products_by_code + add + find_cart", run.trips);
  const s = run.scans.shownAt;
  const c = run.clicks.shownAt;
  console.log(
    `    scan / "Přidat": ${(median(s) / median(c)).toFixed(2)}x at the median, ${(p95(s) / p95(c)).toFixed(2)}x at p95;` +
      ` scan / its bridge calls: ${(median(s) / median(run.trips)).toFixed(2)}x at the median`,
  );
} finally {
  await app.stop();
  removeHome(dirs);
}
