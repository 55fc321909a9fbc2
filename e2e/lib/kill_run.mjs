// A run of checkouts through the page's bridge while the register is killed with SIGKILL at
// random moments and started again on the same data folder each time. Every other kill is
// aimed: it lands a few milliseconds into the next checkout, so a run proves what a kill in the
// middle of a checkout leaves.
//
// A run with stop points instead starts the register with POS_TEST_CHECKOUT_STOP_AT set to each
// point in turn; the register ends itself at that moment of its next checkout, and the check
// after the restart knows exactly what must be there: no sale for a stop before the commit (its
// cart kept as it was), the sale complete and numbered for a stop after it, with its audit entry
// once (the start writes the one the stop kept from being written).
//
// The run keeps its own record of every reply of success. After each restart the stored data
// is read from outside the program (store_check.mjs) and must hold every acknowledged sale with
// the lines and payments its cart had, at most the one sale whose checkout was in flight at
// the kill, no broken rule of the stored data, and an audit trail that links from its first
// entry to its last and that the register's own verification passes, with an entry for every
// acknowledged sale.
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { CardService, makeCertificates } from "./standins.mjs";
import { logFile, makeHome, removeHome, startApp, waitFor } from "./harness.mjs";
import { checkStore, dataFolder } from "./store_check.mjs";

const MANAGER = { name: "Vedoucí Směny", pin: "1234" };
const CASHIER = { name: "Pokladní Směny", pin: "5678" };
const TOKEN = "test_killRunToken9876";

// A small seeded generator, so that a failing run can be repeated with its seed.
function generator(seed) {
  let a = seed >>> 0;
  const next = () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  return {
    next,
    int: (lo, hi) => lo + Math.floor(next() * (hi - lo + 1)),
    pick: (list) => list[Math.floor(next() * list.length)],
    weighted: (table) => {
      let r = next() * table.reduce((s, [, w]) => s + w, 0);
      for (const [value, w] of table) if ((r -= w) < 0) return value;
      return table[table.length - 1][0];
    },
  };
}

// Thrown into the run's calls once the register has been killed under them.
class Killed extends Error {}

const KINDS = [
  ["cash", 26],
  ["qr", 12],
  ["card", 10],
  ["mixed", 6],
  ["voucherSale", 10],
  ["voucherPay", 12],
  ["creditRefund", 10],
  ["creditPay", 14],
];

export class KillRun {
  constructor({ checkouts, killAfterMs: [killMin, killMax], seed, log = () => {} }) {
    this.target = checkouts;
    this.killMin = killMin;
    this.killMax = killMax;
    this.seed = seed;
    this.rnd = generator(seed);
    this.log = log;
    this.acked = new Map(); // sale id -> what its cart held just before the checkout
    this.vouchers = []; // {id, code}
    this.customers = [];
    this.stats = {
      checkouts: 0,
      kills: 0,
      inFlightKills: 0,
      stops: 0,
      restarts: 0,
      cashMovements: 0,
      shifts: 1,
      inFlightCheckoutsKept: 0,
      byKind: {},
    };
    this.storedSales = 0; // sales in the store at the last check
  }

  async start() {
    this.startedAt = Date.now();
    this.dirs = makeHome("talmeno-kill-");
    const certificates = makeCertificates(this.dirs.root);
    this.service = new CardService(certificates, { payAfterMs: 0 });
    const base = await this.service.listen();
    this.env = { POS_TEST_MOLLIE_URL: base, POS_TEST_CA_FILE: certificates.ca, TZ: "Europe/Prague" };
    await this.launch();
    await this.setUp();
  }

  async launch(stopAt) {
    this.app = await startApp({ dirs: this.dirs, env: stopAt ? { ...this.env, POS_TEST_CHECKOUT_STOP_AT: stopAt } : this.env });
    await this.app.waitForPage({ timeoutMs: 60_000 });
    this.pid = this.app.pid();
    assert.ok(this.pid, "the register's process is found under WebKitWebDriver");
    let fire;
    this.killed = new Promise((_, reject) => (fire = reject));
    this.killed.catch(() => {});
    this.fireKilled = fire;
    // A register that is to stop itself is watched: its end ends the calls under way.
    if (stopAt) {
      this.watch = setInterval(() => {
        if (this.dead || !this.gone()) return;
        this.dead = true;
        this.stoppedInCheckout = this.checkoutInFlight;
        this.stats.stops++;
        this.fireKilled(new Killed("stop"));
      }, 20);
    }
  }

  // Whether the watch of a register that stops itself sees it end within a few seconds.
  async endsSoon() {
    try {
      await waitFor(() => this.dead, { timeoutMs: 5_000, intervalMs: 20, what: "the stopped register to end" });
      return true;
    } catch {
      return false;
    }
  }

  gone() {
    try {
      return readFileSync(`/proc/${this.pid}/stat`, "utf8").split(" ")[2] === "Z";
    } catch {
      return true;
    }
  }

  // Calls a command; a refusal fails the run, since every call the run makes is one that must
  // succeed. A call cut off by the kill throws Killed.
  async call(command, args = {}) {
    const r = await Promise.race([this.app.invoke(command, args), this.killed]).catch(async (err) => {
      if (this.dead) throw new Killed(command);
      // A register that stops itself can cut the call off (WebKitWebDriver answers "unknown
      // error") a moment before its process is seen to end; the watch then says so.
      if (this.watch && (await this.endsSoon())) throw new Killed(command);
      throw err;
    });
    if (this.dead) throw new Killed(command);
    assert.ok(r.ok, `${command} ${JSON.stringify(args)}: ${r.error} (seed ${this.seed})`);
    return r.value;
  }

  async setUp() {
    const year = new Date().getFullYear();
    const manager = await this.call("add_user", { data: { name: MANAGER.name, role: "MANAGER", pin: MANAGER.pin } });
    this.period = await this.call("add_fiscal_period", {
      data: { code: String(year), name: `Rok ${year}`, startDate: `${year}-01-01T00:00:00.000Z`, endDate: `${year}-12-31T22:59:59.999Z` },
    });
    await this.call("authenticate_user", { id: manager.id, pin: MANAGER.pin });
    const full = await this.call("add_tax", { data: { name: "Základní", rate: 21 } });
    const reduced = await this.call("add_tax", { data: { name: "Snížená", rate: 12 } });
    const none = await this.call("add_tax", { data: { name: "Osvobozeno", rate: 0 } });
    const goods = [
      ["Espresso", 5900, full],
      ["Croissant", 4250, reduced],
      ["Minerálka", 1990, reduced],
      ["Zákusek", 8900, full],
    ];
    for (const [name, priceGross, tax] of goods) {
      await this.call("add_goods", {
        data: { name, priceGross, taxId: tax.id, categoryId: null, priority: 1, plu: null, sku: null, ean: null },
      });
    }
    // A multi-purpose voucher: no VAT of its own, so a redemption adds no line to the sale.
    await this.call("add_voucher", {
      data: { name: "Dárkový poukaz", priceGross: 30000, categoryId: null, priority: 1, taxId: none.id, isVariablePrice: false },
    });
    const catalogue = await this.call("search_products", {
      filter: { query: null, showArchived: false, sort: null },
      cursor: null,
      limit: 20,
    });
    this.products = catalogue.items.filter((p) => p.type === "GOODS").map((p) => p.id);
    this.voucherProduct = catalogue.items.find((p) => p.type === "VOUCHER").id;
    assert.equal(this.products.length, goods.length);
    await this.call("update_mollie_settings", { data: { apiToken: TOKEN, terminalId: "term_7Mh2Lq" } });
    const cashier = await this.call("add_user", { data: { name: CASHIER.name, role: "CASHIER", pin: CASHIER.pin } });
    this.ids = { manager: manager.id, cashier: cashier.id };

    await this.call("authenticate_user", { id: cashier.id, pin: CASHIER.pin });
    const documents = await this.call("get_legal_documents");
    for (const [givenName, familyName] of [["Jana", "Nováková"], ["Petr", "Svoboda"], ["Eva", "Dvořáková"]]) {
      const c = await this.call("add_customer", {
        data: { givenName, familyName, email: null, phone: null, legalDocumentId: documents[0].id },
      });
      this.customers.push(c.id);
    }
    await this.openShift();
  }

  async openShift() {
    this.shift = await this.call("open_closure", {
      data: { openedAt: new Date().toISOString(), openedBy: this.ids.cashier, fiscalPeriodId: this.period.id, startingCash: 100000 },
    });
  }

  async addLines(count) {
    for (let i = 0; i < count; i++) {
      const product = this.rnd.pick(this.products);
      await this.call("add_product_to_cart", { productId: product });
      if (this.rnd.next() < 0.2) await this.call("add_product_to_cart", { productId: product });
    }
    return this.call("find_cart");
  }

  pay(payment) {
    return this.call("add_cart_payment", { payment });
  }

  // One checkout of the given kind, from an empty cart to the reply of checkout.
  async checkoutOne(kind) {
    let cart;
    switch (kind) {
      case "cash": {
        cart = await this.addLines(this.rnd.int(1, 3));
        // Paid with a round note: the sale keeps what was handed over, the change goes back.
        await this.pay({ method: "CASH", amount: Math.ceil(cart.totalPriceGross / 10000) * 10000 });
        break;
      }
      case "qr": {
        cart = await this.addLines(this.rnd.int(1, 3));
        await this.pay({ method: "QR", amount: cart.totalPriceGross });
        break;
      }
      case "mixed": {
        cart = await this.addLines(this.rnd.int(2, 4));
        const part = this.rnd.int(1, cart.totalPriceGross - 1);
        await this.pay({ method: "CASH", amount: part });
        await this.pay({ method: "QR", amount: cart.totalPriceGross - part });
        break;
      }
      case "card": {
        cart = await this.addLines(this.rnd.int(1, 2));
        const paymentId = await this.call("create_mollie_payment", { amount: cart.totalPriceGross });
        // The stand-in takes the card at once; the polling task brings that into the cart.
        await waitFor(
          async () => {
            if (this.dead) return true;
            const c = await this.call("find_cart");
            return c.payments.find((p) => p.paymentId === paymentId)?.terminalStatus === "PAID";
          },
          { timeoutMs: 30_000, intervalMs: 250, what: "the card payment to turn paid" },
        ).catch((err) => {
          if (!this.dead) throw err;
        });
        if (this.dead) throw new Killed("find_cart");
        break;
      }
      case "voucherSale": {
        await this.call("add_voucher_to_cart", { productId: this.voucherProduct, priceGross: null });
        if (this.rnd.next() < 0.5) await this.call("add_voucher_to_cart", { productId: this.voucherProduct, priceGross: null });
        cart = await this.addLines(this.rnd.int(0, 1));
        await this.pay({ method: "CASH", amount: cart.totalPriceGross });
        break;
      }
      case "voucherPay": {
        const voucher = await this.usableVoucher();
        if (!voucher) return this.checkoutOne("voucherSale");
        cart = await this.addLines(this.rnd.int(1, 3));
        const share = Math.min(voucher.remainingValue, cart.totalPriceGross);
        await this.pay({ method: "VOUCHER", amount: share, voucherId: voucher.id });
        if (share < cart.totalPriceGross) await this.pay({ method: "CASH", amount: cart.totalPriceGross - share });
        break;
      }
      case "creditRefund": {
        // Goods taken back without a receipt, paid out as the customer's credit.
        await this.call("start_refund_mode", { parentSaleId: null });
        cart = await this.addLines(1);
        await this.call("set_cart_customer", { customerId: this.rnd.pick(this.customers) });
        await this.call("add_free_refund_payment_to_cart", { payment: { method: "CREDIT", amount: cart.totalPriceGross } });
        break;
      }
      case "creditPay": {
        const customer = await this.customerWithCredit();
        if (!customer) return this.checkoutOne("creditRefund");
        await this.call("set_cart_customer", { customerId: customer.id });
        cart = await this.addLines(this.rnd.int(1, 2));
        const share = Math.min(customer.creditBalance, cart.totalPriceGross);
        await this.pay({ method: "CREDIT", amount: share });
        if (share < cart.totalPriceGross) await this.pay({ method: "CASH", amount: cart.totalPriceGross - share });
        break;
      }
      default:
        throw new Error(`unknown kind ${kind}`);
    }
    cart = await this.call("find_cart");
    const refund = cart.transactionType === "REFUND";
    const expected = {
      kind,
      total: refund ? -cart.totalPriceGross : cart.totalPriceGross,
      lines: cart.items.length,
      payments: cart.payments.length,
    };
    this.checkoutInFlight = true;
    this.inFlight = expected;
    if (this.aimed) {
      this.aimed = false;
      setTimeout(() => this.kill(), this.rnd.int(0, 3));
    }
    const saleId = await this.call("checkout");
    this.checkoutInFlight = false;
    this.acked.set(saleId, expected);
    this.stats.checkouts++;
    this.stats.byKind[kind] = (this.stats.byKind[kind] ?? 0) + 1;
    if (kind === "voucherSale") {
      const sale = await this.call("find_sale_detail", { id: saleId });
      for (const v of sale.issuedVouchers) this.vouchers.push({ id: v.id, code: v.code });
    }
  }

  async usableVoucher() {
    for (let tries = 0; tries < 4 && this.vouchers.length > 0; tries++) {
      const known = this.rnd.pick(this.vouchers);
      const v = await this.call("find_voucher_by_code", { code: known.code });
      if (v && v.status === "ACTIVE" && v.remainingValue > 0) return v;
    }
    return undefined;
  }

  async customerWithCredit() {
    for (const id of this.customers) {
      const c = await this.call("find_customer", { id });
      if (c.creditBalance > 0) return c;
    }
    return undefined;
  }

  async sideWork() {
    const n = this.stats.checkouts;
    if (n > 0 && n % 12 === 0) {
      const out = this.rnd.next() < 0.4;
      await this.call("add_cash_movement", {
        data: {
          type: out ? "OUT" : "IN",
          amount: this.rnd.int(100, 5000),
          note: out ? "Odvod" : "Vklad",
          timestamp: new Date().toISOString(),
          cashierId: this.ids.cashier,
          closureId: this.shift.id,
        },
      });
      this.stats.cashMovements++;
    }
    if (n > 0 && n % 45 === 0) {
      // Closing the shift also makes the automatic backup.
      await this.call("close_closure", {
        id: this.shift.id,
        data: { closedAt: new Date().toISOString(), closedBy: this.ids.cashier, actualCash: 100000 },
      });
      this.shift = null;
      await this.openShift();
      this.stats.shifts++;
    }
  }

  // Sells until the kill comes or the run has its checkouts.
  async sellUntilKilled() {
    const delay = this.rnd.int(this.killMin, this.killMax);
    const aim = this.stats.kills % 2 === 1;
    const timer =
      this.stats.checkouts < this.target ? setTimeout(() => (aim ? (this.aimed = true) : this.kill()), delay) : undefined;
    try {
      while (this.stats.checkouts < this.target) {
        await this.checkoutOne(this.rnd.weighted(KINDS));
        await this.sideWork();
      }
    } catch (err) {
      if (!(err instanceof Killed)) throw err;
    } finally {
      clearTimeout(timer);
    }
  }

  kill() {
    if (this.dead) return;
    this.dead = true;
    process.kill(this.pid, "SIGKILL");
    this.stats.kills++;
    if (this.checkoutInFlight) this.stats.inFlightKills++;
    this.fireKilled(new Killed("kill"));
  }

  async restart(stopAt) {
    if (!this.dead) this.kill();
    clearInterval(this.watch);
    this.watch = undefined;
    await waitFor(() => this.gone(), { timeoutMs: 10_000, what: "the killed register to end" });
    await this.app.driver.stop();
    this.dead = false;
    this.aimed = false;
    await this.launch(stopAt);
    this.stats.restarts++;
    await this.checkAfterRestart();
    await this.resume();
  }

  // The checks of the stored data, from outside and through the register's own verification.
  async checkAfterRestart() {
    const report = checkStore(dataFolder(this.dirs));
    const where = `after kill ${this.stats.kills} (seed ${this.seed})`;
    assert.deepEqual(report.violations, [], `stored data ${where}`);

    for (const [id, expected] of this.acked) {
      const stored = report.sales[id];
      assert.ok(stored, `acknowledged sale ${id} (${expected.kind}) is stored ${where}`);
      assert.deepEqual(
        { total: stored.total, lines: stored.lines, payments: stored.payments },
        { total: expected.total, lines: expected.lines, payments: expected.payments },
        `sale ${stored.number} (${expected.kind}) holds what its cart held ${where}`,
      );
    }
    const stored = Object.keys(report.sales).length;
    const allowed = this.storedSales + this.ackedSinceCheck + (this.checkoutInFlight ? 1 : 0);
    assert.ok(
      stored === this.storedSales + this.ackedSinceCheck || stored === allowed,
      `sales stored ${stored}, acknowledged ${this.storedSales + this.ackedSinceCheck}, one more allowed only for a checkout in flight ${where}`,
    );
    if (stored > this.storedSales + this.ackedSinceCheck) this.stats.inFlightCheckoutsKept++;
    if (this.stopped) this.checkStop(report, stored - this.storedSales - this.ackedSinceCheck, where);
    this.storedSales = stored;
    this.ackedSinceCheck = 0;
    this.checkoutInFlight = false;

    const audited = new Set(report.audit.saleIds);
    for (const id of this.acked.keys()) assert.ok(audited.has(id), `acknowledged sale ${id} has its audit entry ${where}`);
    // A kill between a sale's commit and its entry leaves the entry to the start.
    for (const id of Object.keys(report.sales)) assert.ok(audited.has(id), `stored sale ${id} has its audit entry ${where}`);

    await this.call("authenticate_user", { id: this.ids.manager, pin: MANAGER.pin });
    const verification = await this.call("verify_audit_log");
    assert.equal(verification.is_valid, true, `audit chain ${where}: ${JSON.stringify(verification)}`);
    assert.ok(verification.total_records >= report.audit.entries, `the register sees every stored audit entry ${where}`);
    this.lastReport = report;
  }

  // What a stop at a known moment of the checkout must have left.
  checkStop(report, unanswered, where) {
    const stop = this.stopped;
    where = `${where}, stopped at ${stop}`;
    assert.ok(this.stoppedInCheckout, `the register ended itself inside a checkout ${where}`);
    const extra = Object.entries(report.sales).filter(([id]) => !(id in this.lastReport.sales));
    if (stop === "before-commit") {
      assert.equal(unanswered, 0, `no sale of the checkout stopped before its commit ${where}`);
      return;
    }
    assert.equal(unanswered, 1, `the sale of the checkout stopped after its commit is stored ${where}`);
    const [id, sale] = extra[0];
    assert.deepEqual(
      { total: sale.total, lines: sale.lines, payments: sale.payments },
      { total: this.inFlight.total, lines: this.inFlight.lines, payments: this.inFlight.payments },
      `sale ${sale.number} holds what its cart held ${where}`,
    );
    // Its entry is there either way, once: written by the checkout, or by the start after a stop
    // between the commit and the entry (marked so, as a warning).
    assert.equal(report.audit.saleIds.filter((s) => s === id).length, 1, `the sale's audit entry, once ${where}`);
    const atStart = report.audit.writtenAtStart.filter((e) => e.saleId === id);
    assert.deepEqual(atStart, stop === "after-commit" ? [{ saleId: id, severity: "WARN" }] : [], `the entry written at start ${where}`);
  }

  // The cashier takes the register back: whatever cart the kill left is discarded (which gives
  // reserved credit back), and a shift is opened if the kill came between closing one and
  // opening the next.
  async resume() {
    await this.call("authenticate_user", { id: this.ids.cashier, pin: CASHIER.pin });
    const cart = await this.call("find_cart");
    if (this.stopped === "before-commit") {
      assert.deepEqual(
        { lines: cart.items.length, payments: cart.payments.length },
        { lines: this.inFlight.lines, payments: this.inFlight.payments },
        `the cart of the checkout stopped before its commit is kept (seed ${this.seed})`,
      );
    }
    this.stopped = undefined;
    if (cart.items.length > 0 || cart.payments.length > 0 || cart.transactionType === "REFUND") await this.clearWhenCardSettled();
    const open = await this.call("find_active_closure");
    if (open) this.shift = open;
    else await this.openShift();
  }

  // A card payment the kill left waiting on the terminal, or a request whose answer the kill
  // cut off, keeps its cart until the register has learned what the service made of it (the
  // stand-in takes every card at once): the clear is asked again until it goes through.
  async clearWhenCardSettled() {
    const waiting = /čeká na terminálu|se u platební služby ještě ověřuje/;
    await waitFor(
      async () => {
        const r = await this.app.invoke("clear_cart");
        if (r.ok) return true;
        assert.match(r.error, waiting, `clear_cart: ${r.error} (seed ${this.seed})`);
        return false;
      },
      { timeoutMs: 60_000, intervalMs: 500, what: "the cart's card payment to settle after the restart" },
    );
  }

  async run() {
    this.ackedSinceCheck = 0;
    await this.start();
    const before = this.stats.checkouts;
    for (;;) {
      const startCount = this.stats.checkouts;
      await this.sellUntilKilled();
      this.ackedSinceCheck += this.stats.checkouts - startCount;
      // The last round ends with a kill too, so the last stored state is one after a kill.
      await this.restart();
      this.log(`kill ${this.stats.kills}: ${this.stats.checkouts} checkouts, ${Math.round((Date.now() - this.startedAt) / 1000)} s`);
      if (this.stats.checkouts >= this.target) break;
    }
    assert.ok(this.stats.checkouts - before >= this.target);
    this.stats.seconds = Math.round((Date.now() - this.startedAt) / 1000);
    this.stats.storedSales = this.storedSales;
    this.stats.auditEntries = this.lastReport.audit.entries;
    return this.stats;
  }

  // Two sales, then one checkout stopped at each point in turn, the register started again
  // after each.
  async runStops(stops) {
    this.ackedSinceCheck = 0;
    await this.start();
    for (let i = 0; i < 2; i++) await this.checkoutOne(this.rnd.weighted(KINDS));
    this.ackedSinceCheck = this.stats.checkouts;
    for (const [i, stop] of stops.entries()) {
      await this.restart(stop);
      this.stopped = undefined;
      const before = this.stats.checkouts;
      try {
        for (let n = 0; n < 3; n++) await this.checkoutOne(this.rnd.weighted(KINDS));
      } catch (err) {
        if (!(err instanceof Killed)) throw err;
      }
      assert.equal(this.stats.stops, i + 1, `the register stopped itself at ${stop}`);
      this.ackedSinceCheck += this.stats.checkouts - before;
      this.stopped = stop;
      this.log(`stopped at ${stop}`);
    }
    await this.restart();
    this.stats.seconds = Math.round((Date.now() - this.startedAt) / 1000);
    return this.stats;
  }

  async stop() {
    clearInterval(this.watch);
    if (this.app) await this.app.stop();
    if (this.service) this.service.close();
    if (this.dirs) removeHome(this.dirs);
  }

  logTail() {
    const file = this.dirs && logFile(this.dirs);
    if (!file || !existsSync(file)) return "";
    return readFileSync(file, "utf8").split("\n").slice(-40).join("\n");
  }
}
