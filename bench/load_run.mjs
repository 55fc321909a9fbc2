#!/usr/bin/env node
// Five writers and the card-polling pass on one station at once, through the real bridge of
// the real window, for a set time: a checkout writer (cash, QR and card sales), two cash
// movement writers and two customer editors. The loops run inside the page, each awaiting its
// own calls, so the calls of the five overlap as they would from five busy screens; the
// back end's polling task meanwhile follows every pending card payment of the stand-in card
// service, which takes each card a few seconds after it was started.
//
//   dbus-run-session -- xvfb-run -a node bench/load_run.mjs [--minutes N] [--binary PATH]
//
// Prints the calls, throughput and latency (median, 99th percentile, worst) of every command,
// and every error reply; the exit status is 1 when any reply was an error, above all a
// "database is locked" or busy one. The binary is POS_E2E_BINARY (default
// build/check/talmeno-pos: sanitizers and a debug build make every figure slower than a shop's).
import { parseArgs } from "node:util";
import { CardService, makeCertificates } from "../e2e/lib/standins.mjs";
import { appBinary, makeHome, removeHome, sleep, startApp } from "../e2e/lib/harness.mjs";

const { values } = parseArgs({
  options: {
    minutes: { type: "string", default: "10" },
    binary: { type: "string" },
  },
});
const minutes = Number(values.minutes);
if (!(minutes > 0)) {
  console.error("--minutes must be a positive number");
  process.exit(2);
}
const binary = values.binary ?? appBinary();

const MANAGER = { name: "Vedoucí Zátěže", pin: "1234" };
const CASHIER = { name: "Pokladní Zátěže", pin: "5678" };

async function call(app, command, args = {}) {
  const r = await app.invoke(command, args);
  if (!r.ok) throw new Error(`${command}: ${r.error}`);
  return r.value;
}

async function setUp(app) {
  const year = new Date().getFullYear();
  const manager = await call(app, "add_user", { data: { name: MANAGER.name, role: "MANAGER", pin: MANAGER.pin } });
  const period = await call(app, "add_fiscal_period", {
    data: { code: String(year), name: `Rok ${year}`, startDate: `${year}-01-01T00:00:00.000Z`, endDate: `${year}-12-31T22:59:59.999Z` },
  });
  await call(app, "authenticate_user", { id: manager.id, pin: MANAGER.pin });
  const tax = await call(app, "add_tax", { data: { name: "Základní", rate: 21 } });
  for (const [name, priceGross] of [["Espresso", 5900], ["Croissant", 4250], ["Minerálka", 1990]])
    await call(app, "add_goods", {
      data: { name, priceGross, taxId: tax.id, categoryId: null, priority: 1, plu: null, sku: null, ean: null },
    });
  await call(app, "update_mollie_settings", { data: { apiToken: "test_loadRunToken4321", terminalId: "term_7Mh2Lq" } });
  const cashier = await call(app, "add_user", { data: { name: CASHIER.name, role: "CASHIER", pin: CASHIER.pin } });
  await call(app, "authenticate_user", { id: cashier.id, pin: CASHIER.pin });
  const shift = await call(app, "open_closure", {
    data: { openedAt: new Date().toISOString(), openedBy: cashier.id, fiscalPeriodId: period.id, startingCash: 10_000_000 },
  });
  const products = (
    await call(app, "search_products", { filter: { query: null, showArchived: false, sort: null }, cursor: null, limit: 10 })
  ).items.map((p) => p.id);
  const legalDocumentId = (await call(app, "get_legal_documents"))[0].id;
  return { cashier: cashier.id, shift: shift.id, products, legalDocumentId };
}

// The writers, inside the page. Every call is timed from invoke() to its settled promise and
// counted under its command; an error reply is kept with its text and the writer goes on.
const START_WRITERS = `const [setup, durationMs] = arguments;
const bridge = window.__TALMENO__;
const state = { started: performance.now(), stats: {}, errors: [], running: 0, done: false };
window.__LOAD__ = state;
const until = state.started + durationMs;
async function call(command, args) {
  const t0 = performance.now();
  try {
    return await bridge.invoke(command, args);
  } catch (e) {
    const text = typeof e === "string" ? e : String(e && e.message !== undefined ? e.message : e);
    if (state.errors.length < 200) state.errors.push({ command, text });
    state.errorCount = (state.errorCount || 0) + 1;
    return undefined;
  } finally {
    const ms = performance.now() - t0;
    const s = (state.stats[command] ||= { calls: 0, max: 0, samples: [] });
    s.calls++;
    if (ms > s.max) s.max = ms;
    if (s.samples.length < 200000) s.samples.push(ms);
  }
}
const pause = (ms) => new Promise((r) => setTimeout(r, ms));
const pick = (list) => list[Math.floor(Math.random() * list.length)];
async function writer(body) {
  state.running++;
  try {
    for (let i = 0; performance.now() < until; i++) await body(i);
  } finally {
    state.running--;
    if (state.running === 0) state.done = true;
  }
}
async function sale(i) {
  const lines = 1 + (i % 3);
  for (let k = 0; k < lines; k++) await call("add_product_to_cart", { productId: pick(setup.products) });
  const cart = await call("find_cart");
  if (!cart) return;
  const method = ["CASH", "QR", "CARD"][i % 3];
  if (method === "CARD") {
    const id = await call("create_mollie_payment", { amount: cart.totalPriceGross });
    for (;;) {
      await pause(500);
      const c = await call("find_cart");
      const p = c && c.payments.find((x) => x.paymentId === id);
      if (!p || p.terminalStatus !== "PENDING" || performance.now() > until + 30000) break;
    }
  } else {
    await call("add_cart_payment", { payment: { method, amount: cart.totalPriceGross } });
  }
  const sold = await call("checkout");
  if (sold === undefined) await call("clear_cart", {});
}
function movement(type) {
  return async (i) => {
    await call("add_cash_movement", { data: { type, amount: 100 + (i % 900), note: type === "IN" ? "Vklad" : "Odvod",
      timestamp: new Date().toISOString(), cashierId: setup.cashier, closureId: setup.shift } });
    await call("get_x_report_summary", { closureId: setup.shift });
  };
}
const customers = [];
function editor(tag) {
  return async (i) => {
    if (i % 10 === 0 || customers.length === 0) {
      const c = await call("add_customer", { data: { givenName: "Zákazník", familyName: tag + " " + i,
        email: null, phone: null, legalDocumentId: setup.legalDocumentId } });
      if (c) customers.push(c.id);
      return;
    }
    const id = pick(customers);
    if (i % 3 === 0) {
      await call("update_customer", { id, data: { givenName: "Zákazník", familyName: tag + " " + i, email: null,
        phone: "+420 777 " + String(100000 + i).slice(-6) } });
    } else if (i % 3 === 1) {
      await call("add_customer_note", { customerId: id, content: "Poznámka " + i, severity: "info" });
    } else {
      await call("search_customers", { query: tag, cursor: null, limit: 20 });
    }
  };
}
writer(sale);
writer(movement("IN"));
writer(movement("OUT"));
writer(editor("Novák"));
writer(editor("Dvořák"));
return true;`;

const READ_PROGRESS = `const s = window.__LOAD__;
return { done: s.done, errorCount: s.errorCount || 0,
  calls: Object.values(s.stats).reduce((n, x) => n + x.calls, 0) };`;

const READ_RESULT = `const s = window.__LOAD__;
const stats = {};
for (const [name, x] of Object.entries(s.stats)) {
  const sorted = x.samples.slice().sort((a, b) => a - b);
  const at = (p) => sorted[Math.min(sorted.length - 1, Math.max(0, Math.ceil(p * sorted.length) - 1))];
  stats[name] = { calls: x.calls, median: at(0.5), p99: at(0.99), max: x.max };
}
return { seconds: (performance.now() - s.started) / 1000, stats, errors: s.errors, errorCount: s.errorCount || 0 };`;

const dirs = makeHome("talmeno-load-");
const certificates = makeCertificates(dirs.root);
const service = new CardService(certificates, { payAfterMs: 3000 });
const base = await service.listen();
const app = await startApp({ binary, dirs, env: { POS_TEST_MOLLIE_URL: base, POS_TEST_CA_FILE: certificates.ca } });
let failed = true;
try {
  await app.waitForPage({ timeoutMs: 60_000 });
  const setup = await setUp(app);
  const durationMs = minutes * 60_000;
  console.log(`load run: ${minutes} min, five writers and the card-polling pass, binary ${binary}`);
  await app.execute(START_WRITERS, setup, durationMs);
  for (;;) {
    await sleep(Math.min(30_000, durationMs / 4));
    const p = await app.execute(READ_PROGRESS);
    console.log(`  ${p.calls} calls, ${p.errorCount} errors`);
    if (p.done) break;
  }
  const result = await app.execute(READ_RESULT);
  const rows = Object.entries(result.stats).sort(([a], [b]) => a.localeCompare(b));
  const total = rows.reduce((n, [, x]) => n + x.calls, 0);
  const ms = (v) => v.toFixed(1).padStart(8);
  console.log(`\n${"command".padEnd(24)} ${"calls".padStart(7)} ${"per s".padStart(7)} ${"median".padStart(8)} ${"p99".padStart(8)} ${"worst".padStart(8)}  (ms)`);
  for (const [name, x] of rows)
    console.log(`${name.padEnd(24)} ${String(x.calls).padStart(7)} ${(x.calls / result.seconds).toFixed(1).padStart(7)} ${ms(x.median)} ${ms(x.p99)} ${ms(x.max)}`);
  console.log(`${"all".padEnd(24)} ${String(total).padStart(7)} ${(total / result.seconds).toFixed(1).padStart(7)}`);
  const sales = Object.entries(result.stats).find(([n]) => n === "checkout")?.[1]?.calls ?? 0;
  console.log(`\n${sales} checkouts, ${service.payments.size} card payments, ${service.statusRequests} status requests of the polling pass and the register, in ${result.seconds.toFixed(0)} s`);
  const locked = result.errors.filter((e) => /locked|busy/i.test(e.text));
  console.log(`${result.errorCount} error replies, ${locked.length} of them "database is locked" or busy`);
  for (const e of result.errors.slice(0, 20)) console.log(`  ${e.command}: ${e.text}`);
  failed = result.errorCount > 0;
} finally {
  await app.stop();
  service.close();
  removeHome(dirs);
}
process.exit(failed ? 1 : 0);
