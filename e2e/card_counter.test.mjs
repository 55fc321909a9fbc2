// Card money as the person at the counter sees it, at 1024×768, against the loopback stand-in
// of the card-payment service: a request whose answer was lost stands in the payments panel
// while the register checks it with the service (after a reload too), the payment it finds
// shows with no click, a card payment waiting on the terminal when the register starts is on
// the cart view it opens on, a press while the service cannot even be reached leaves the cart
// free with a Czech word why, and a payment the service made after its request was closed as
// not made is shown at the register and on the manager's home screen.
import assert from "node:assert/strict";
import { join } from "node:path";
import { before, describe, test } from "node:test";
import { call, click, element, go, isDisabled, logIn, switchUser, type, value, waitForText } from "./lib/backoffice.mjs";
import { waitFor, withScreenshot } from "./lib/harness.mjs";
import { cartView, payMethod, sel, shown, waitShows } from "./lib/register_page.mjs";
import { shopForSuite } from "./lib/shop_fixture.mjs";
import { sqlite } from "./lib/sqlite.mjs";

const STEP = 240_000;
const WAIT = 20_000;
// After an outage the register reads the service's list at growing intervals, up to a minute.
const FIND = 90_000;
const SIZE = { width: 1024, height: 768 };
const TOKEN = "test_e2eCounter5678efgh";
const MANAGER = { name: "Vedoucí Pultu", pin: "1234" };
const CASHIER = { name: "Pokladní Pultu", pin: "5678" };

describe("card money at the counter", { timeout: 15 * 60_000 }, () => {
  const fixture = shopForSuite({
    prefix: "talmeno-card-counter-",
    card: true,
    env: { TZ: "Europe/Prague" },
    size: SIZE,
    manager: MANAGER,
    shop: { rates: [["Základní", 21]] },
    users: [CASHIER],
  });
  const app = fixture.app;
  let service;
  let ids;

  // The window again on the same folder, as the register starts on it.
  const start = () => fixture.start();

  async function lineOf(price, name) {
    const tax = (await call(app, "get_taxes"))[0];
    await call(app, "add_manual_to_cart", { name, unitPriceGross: price, taxId: tax.id });
  }

  before(
    async () => {
      service = fixture.card;
      await call(app, "update_mollie_settings", { data: { apiToken: TOKEN, terminalId: "term_7Mh2Lq" } });
      await call(app, "add_voucher", {
        data: { name: "Dárkový poukaz", priceGross: 0, categoryId: null, priority: null, taxId: fixture.taxes[21].id, isVariablePrice: true },
      });
      const voucher = (
        await call(app, "search_products", { filter: { query: "Dárkový poukaz", showArchived: null, sort: null }, cursor: null, limit: 5 })
      ).items[0];
      ids = { manager: fixture.manager.id, cashier: fixture.users[CASHIER.name].id, voucher: voucher.id };
      await logIn(app, CASHIER);
      await call(app, "open_closure", {
        data: { openedAt: new Date().toISOString(), openedBy: ids.cashier, fiscalPeriodId: fixture.period.id, startingCash: 0 },
      });
    },
    { timeout: STEP },
  );

  // Every card request as if sent `minutes` earlier, in the register's clock and the service's:
  // past the time the service keeps its key, only its list tells what became of it.
  function attemptsMadeEarlier(minutes) {
    const by = `-${minutes} minutes`;
    sqlite(
      join(fixture.dirs.dataHome, "cz.talmeno.pos", "pos.db"),
      `UPDATE card_attempts SET created_at = strftime('%Y-%m-%dT%H:%M:%fZ', created_at, '${by}'), ` +
        `service_created_at = strftime('%Y-%m-%dT%H:%M:%SZ', service_created_at, '${by}');`,
    );
  }

  async function pressCard() {
    await go(app, "register");
    await cartView(app, "Platby");
    await payMethod(app, "CARD");
    await element(app, sel("terminal-state"), { contains: "Online" });
    await click(app, sel("payment-exact-btn"));
    await click(app, sel("card-payment-submit-btn"));
  }

  test("a lost answer stands in the payments panel, after a reload too, and the found payment shows with no click", { timeout: STEP }, () =>
    withScreenshot(app, "card-counter-lost-answer", async () => {
      await lineOf(14990, "Kabel");
      // The first create is made and its answer lost; the repeats meet an overloaded service, and
      // then the service cannot be read at all for a while.
      service.faults = [0, 503, 503, 503];
      service.afterFaults = () => (service.down = true);
      await pressCard();
      await element(app, sel("action-refusal"), { contains: "Platební služba neodpověděla a platba zatím nebyla zaznamenána." });
      const id = `tr_e2e${service.payments.size}`;

      await element(app, sel("card-attempt-row"), { contains: "149,90" });
      await element(app, sel("card-attempt-text"), { contains: "ověřuje u platební služby" });
      await element(app, sel("payments-card-in-flight"), { contains: "149,90" });
      // A service answering 503 names its own failure, not the shop's network.
      await element(app, sel("card-attempt-trouble"), { contains: " hlásí chybu na své straně. " });
      // Cash is not offered for what the card may already have paid.
      await payMethod(app, "CASH");
      await element(app, sel("cash-exact-btn"), { contains: "0,00" });
      // Nor its figures: 200 handed over beside it is not a full payment to record.
      await waitShows(
        app,
        "cash-card-wait",
        "Celou částku hradí platba kartou 149,90 Kč, která je na cestě: hotovost teď nelze přijmout. Počkejte, jak dopadne.",
      );
      await type(app, sel("cash-received-input"), "200");
      await waitFor(async () => await isDisabled(app, sel("cash-confirm-btn")), { timeoutMs: WAIT, what: "no cash to confirm" });
      assert.equal(await app.execute(`return document.querySelector('${sel("cash-recorded")}') === null;`), true);
      assert.equal(await app.execute(`return document.querySelector('${sel("cash-notice")}') === null;`), true);

      // A reload, another screen and back: the attempt is still there, and so is the warning.
      await go(app, "");
      await go(app, "register");
      await element(app, sel("cart-card-money"), { contains: "149,90" });
      await element(app, sel("cart-card-in-flight"), { contains: "149,90" });
      await cartView(app, "Platby");
      await element(app, sel("card-attempt-row"), { contains: "149,90" });
      // Refused while the service cannot be read, the cashier learns why and what helps.
      const refusal = (await app.invoke("clear_cart")).error;
      assert.match(refusal, /platební služba od \d{1,2}:\d\d hlásí chybu na své straně/);
      assert.match(refusal, /zaparkovat/);

      // The service is back: the register finds the payment and the screen shows it unasked.
      service.down = false;
      await waitFor(async () => (await shown(app, "card-payment-status")) === "Čeká se na terminál...", {
        timeoutMs: FIND,
        what: "the found payment in the payments panel",
      });
      assert.equal(await app.execute(`return document.querySelector('${sel("card-attempt-row")}') === null;`), true);
      service.pay(id);
      await waitShows(app, "card-payment-status", "Schváleno");
      await waitShows(app, "payments-remaining", "0,00 Kč");
      assert.equal(await app.execute(`return document.querySelector('${sel("payments-card-in-flight")}') === null;`), true);
      await call(app, "checkout");
    }),
  );

  test("a start with a card payment waiting on the terminal opens on a cart view that shows it", { timeout: STEP }, () =>
    // The register is started again inside: the screenshot of a failure is the window's then.
    withScreenshot({ screenshot: (file) => app.screenshot(file), get dirs() { return app.dirs; } }, "card-counter-start", async () => {
      await lineOf(25980, "Sluchátka");
      await call(app, "create_mollie_payment", { amount: 25980 });
      const id = `tr_e2e${service.payments.size}`;
      // The power goes; the register starts again on the same database.
      await app.stop();
      await start();
      await logIn(app, CASHIER);
      await go(app, "register");
      await waitShows(app, "cart-card-status", "Čeká se na terminál...");
      await element(app, sel("cart-card-in-flight"), { contains: "259,80" });
      await cartView(app, "Platby");
      await element(app, sel("cash-exact-btn"), { contains: "0,00" });
      await cartView(app, "Košík");

      // The customer pays on the terminal: the cart view shows it with no click.
      service.pay(id);
      await waitShows(app, "cart-card-status", "Schváleno");
      await waitShows(app, "cart-remaining", "0,00 Kč");
      assert.equal(await app.execute(`return document.querySelector('${sel("cart-card-in-flight")}') === null;`), true);
      await call(app, "checkout");
    }),
  );

  test("a press while the card service cannot be reached frees the cart at once with a Czech text", { timeout: STEP }, () =>
    withScreenshot(app, "card-counter-unreachable", async () => {
      await lineOf(9900, "Baterie");
      await go(app, "register");
      await cartView(app, "Platby");
      await payMethod(app, "CARD");
      await element(app, sel("terminal-state"), { contains: "Online" });
      await service.refuse();
      const creates = service.requests.filter((r) => r.method === "POST").length;
      try {
        await click(app, sel("payment-exact-btn"));
        await click(app, sel("card-payment-submit-btn"));
        await element(app, sel("action-refusal"), {
          contains: "Platební službu se nepodařilo zastihnout (spojení nevzniklo), platba kartou proto nevznikla",
        });
      } finally {
        await service.accept();
      }
      assert.equal(service.requests.filter((r) => r.method === "POST").length, creates);
      const cart = await call(app, "find_cart");
      assert.deepEqual(cart.cardAttempts, []);
      assert.equal(await app.execute(`return document.querySelector('${sel("card-attempt-row")}') === null;`), true);
      await call(app, "clear_cart");
    }),
  );

  test("a payment the list shows late is found in its own cart, with no second card press while it is resolved", { timeout: STEP }, () =>
    withScreenshot(app, "card-counter-listed-late", async () => {
      await lineOf(61800, "Sluchátka");
      // A new shop's account lists the payment late; every answer to the create is lost, and for
      // a while those to the register's own repeats of it too.
      service.lateList = true;
      service.faults = Array(40).fill(0);
      const before = service.payments.size;
      await pressCard();
      await element(app, sel("action-refusal"), { contains: "Platební služba neodpověděla a platba zatím nebyla zaznamenána." });
      // While it is resolved the panel says what it waits for and offers no second press.
      await element(app, sel("card-payment-resolving-notice"), { contains: "Čeká se na odpověď platební služby" });
      await element(app, sel("card-payment-resolving-notice"), { contains: "Další platbu kartou lze přijmout, až bude dořešena." });
      assert.equal(await isDisabled(app, sel("card-payment-submit-btn")), true, "no second card press");
      await element(app, sel("card-attempt-row"), { contains: "618,00" });

      // The service's answer to the repeat gets through: the payment the first request made is
      // recorded in this cart, though the list still does not show it.
      service.faults = [];
      await waitFor(async () => (await shown(app, "card-payment-status")) === "Čeká se na terminál...", {
        timeoutMs: FIND,
        what: "the payment found in its own cart",
      });
      assert.equal(service.payments.size, before + 1, "one payment at the service");
      const id = [...service.payments.keys()].at(-1);
      service.pay(id);
      await waitShows(app, "card-payment-status", "Schváleno");
      await waitShows(app, "payments-remaining", "0,00 Kč");
      service.lateList = false;
      service.showLate();
      const sale = await call(app, "find_sale_detail", { id: await call(app, "checkout") });
      assert.deepEqual(sale.payments.map((p) => [p.method, p.allocatedAmount]), [["CARD", 61800]]);
      assert.deepEqual(await call(app, "get_unrecorded_card_money"), []);
    }),
  );

  test("beside a request the service is still making, the voucher offers only what the card leaves and the close names the outage", { timeout: STEP }, () =>
    withScreenshot(app, "card-counter-voucher-beside", async () => {
      // A 500 Kč voucher, sold and paid in cash.
      await call(app, "add_voucher_to_cart", { productId: ids.voucher, priceGross: 50000 });
      await call(app, "add_cart_payment", { payment: { method: "CASH", amount: 50000 } });
      const code = (await call(app, "find_sale_detail", { id: await call(app, "checkout") })).issuedVouchers[0].code;
      const voucherId = (await call(app, "find_voucher_by_code", { code })).id;
      await lineOf(29980, "Reproduktor");
      // The service is still making the card payment: its answer is lost, each repeat is
      // answered 409, and its list does not show it yet.
      service.processing = true;
      const lost = await app.invoke("create_mollie_payment", { amount: 14990 });
      assert.match(lost.error, /Platební služba neodpověděla a platba zatím nebyla zaznamenána/);
      const created = [...service.payments.keys()].at(-1);

      await go(app, "register");
      await cartView(app, "Platby");
      await element(app, sel("card-attempt-row"), { contains: "149,90" });
      // The service said it works on it: the panel, the cart's refusal and the close name the
      // hour by which it is decided, and no second card press is offered.
      await payMethod(app, "CARD");
      await element(app, sel("card-payment-resolving-notice"), { contains: "ještě jej zpracovává" });
      const notice = await shown(app, "card-payment-resolving-notice");
      // Dated when it falls on another day (a request held after 23:10 is decided past midnight).
      const hour = /nejpozději (?:\d{1,2}\.\d{1,2}\. )?v \d{1,2}:\d\d/.exec(notice)?.[0];
      assert.ok(hour, notice);
      assert.equal(await isDisabled(app, sel("card-payment-submit-btn")), true, "no second card press");
      const held = (await app.invoke("clear_cart")).error;
      assert.ok(held.includes(`ještě jej zpracovává. Pokladna ji dohledá sama, ${hour};`), held);
      await go(app, "closures");
      await type(app, '[data-testid="closure-actual-cash"]', "500,00");
      await click(app, '[data-testid="closure-close-submit"]');
      await waitForText(app, '[data-testid="refusal"]', `pokladna jej dořeší ${hour})`);
      await go(app, "register");
      await cartView(app, "Platby");
      await payMethod(app, "VOUCHER");
      await type(app, sel("voucher-code-input"), code);
      await click(app, sel("voucher-verify-btn"));
      await element(app, sel("voucher-balance"), { contains: "500,00" });
      // Offered is what the card on its way does not cover, not the whole amount due.
      await waitFor(async () => (await value(app, sel("voucher-amount-input"))) === "149,90", {
        timeoutMs: WAIT,
        what: "the voucher's amount at what the card leaves",
      });
      const whole = await app.invoke("add_cart_payment", { payment: { method: "VOUCHER", amount: 29980, voucherId } });
      assert.equal(whole.error, "Platba poukazem nesmí být vyšší než částka, která zbývá uhradit.");

      // The service goes down: the register waits, and the close of the shift says why.
      service.down = true;
      await element(app, sel("card-attempt-trouble"), { contains: "hlásí chybu na své straně", timeoutMs: FIND });
      // The terminal is not offered as online while the service cannot be reached.
      await waitFor(async () => await isDisabled(app, sel("payment-method-CARD")), { timeoutMs: WAIT, what: "Karta disabled" });
      // It says why: the service fails on its side with this cart's card money still on its way.
      await waitForText(
        app,
        sel("card-off-reason"),
        "Karta nejde použít: platební služba hlásí chybu na své straně – zkuste to za chvíli znovu. Platba kartou tohoto košíku se u služby ještě ověřuje.",
      );
      await go(app, "closures");
      await type(app, '[data-testid="closure-actual-cash"]', "500,00");
      await click(app, '[data-testid="closure-close-submit"]');
      await waitForText(app, '[data-testid="refusal"]', "dohledá platbu kartou 149,90");
      await waitForText(app, '[data-testid="refusal"]', " hlásí chybu na své straně; dohledá ji, jakmile bude služba dostupná)");
      assert.notEqual(await call(app, "find_active_closure"), null, "the shift stays open");

      // Back, and done with the payment: it is found and shown, "Karta" is offered again, and
      // the voucher pays what is left, no more.
      service.down = false;
      service.processing = false;
      service.finishProcessing();
      await go(app, "register");
      await cartView(app, "Platby");
      await waitFor(async () => (await shown(app, "card-payment-status")) === "Čeká se na terminál...", {
        timeoutMs: FIND,
        what: "the payment found at the service",
      });
      // "Karta" is offered again once the service answers, not half a minute later.
      await waitFor(async () => !(await isDisabled(app, sel("payment-method-CARD"))), { timeoutMs: WAIT, what: "Karta enabled" });
      await payMethod(app, "CARD");
      await element(app, sel("terminal-state"), { contains: "Online" });
      service.pay(created);
      await waitShows(app, "card-payment-status", "Schváleno");
      await call(app, "add_cart_payment", { payment: { method: "VOUCHER", amount: 14990, voucherId } });
      const sale = await call(app, "find_sale_detail", { id: await call(app, "checkout") });
      assert.equal(sale.totalAmount, 29980);
      assert.deepEqual(sale.payments.map((p) => [p.method, p.allocatedAmount]).sort(), [["CARD", 14990], ["VOUCHER", 14990]]);
    }),
  );

  test("a request closed as not made that the service lists late is shown at the register and to the manager", { timeout: STEP }, () =>
    withScreenshot(app, "card-counter-late-find", async () => {
      await lineOf(4990, "Nabíječka");
      // Every answer of the create is lost, its repeats' too, past the time the service keeps
      // the key, and the list shows the payment only later: the register closes the request as
      // not made, and the cashier takes cash instead.
      service.lateList = true;
      service.faults = Array(40).fill(0);
      const lost = await app.invoke("create_mollie_payment", { amount: 4990 });
      assert.match(lost.error, /Platební služba neodpověděla a platba zatím nebyla zaznamenána/);
      const id = [...service.payments.keys()].at(-1);
      attemptsMadeEarlier(55);
      service.faults = [];
      await waitFor(async () => (await call(app, "find_cart")).cardAttempts.length === 0, {
        timeoutMs: FIND,
        what: "the request closed as not made",
      });
      await call(app, "add_cart_payment", { payment: { method: "CASH", amount: 4990 } });
      await call(app, "checkout");
      await go(app, "register");
      assert.deepEqual(await call(app, "get_unrecorded_card_money"), []);
      assert.equal(await app.execute(`return document.querySelector('${sel("unrecorded-card-money")}') === null;`), true);

      // The service shows the payment now, and will not let it be cancelled: the cashier is told
      // to cancel it on the terminal, with its amount and the service's id.
      service.lateList = false;
      service.refuseCancel = true;
      service.showLate();
      const item = sel("unrecorded-card-money-item");
      await element(app, item, { contains: `49,90 Kč (${id})`, timeoutMs: FIND });
      await element(app, item, { contains: "zrušte ji na terminálu" });
      // The customer pays it on the terminal: money with no document, until the manager has dealt with it.
      service.pay(id);
      await element(app, item, { contains: "vraťte mu platbu kartou", timeoutMs: FIND });
      service.refuseCancel = false;
      // The cashier is offered no confirmation, and one sent past the screen is refused in Czech.
      assert.equal(await app.execute(`return document.querySelector('${sel("unrecorded-card-money-confirm")}') === null;`), true);
      const [money] = await call(app, "get_unrecorded_card_money");
      const byCashier = await app.invoke("confirm_unrecorded_card_money", { attemptId: money.attemptId });
      assert.match(byCashier.error, /^Vyřízení platby kartou bez dokladu potvrzuje vedoucí/);

      await switchUser(app, MANAGER);
      await element(app, item, { contains: `49,90 Kč (${id})` });
      await click(app, sel("unrecorded-card-money-confirm"));
      await waitFor(async () => (await app.execute(`return document.querySelector('${sel("unrecorded-card-money")}') === null;`)), {
        timeoutMs: WAIT,
        what: "the notice gone once the manager confirmed it",
      });
      await waitFor(async () => await app.execute("return document.activeElement !== null && document.activeElement !== document.body;"), {
        timeoutMs: WAIT,
        what: "the focus on the home screen after the confirmation, not on the page",
      });
      assert.deepEqual(await call(app, "get_unrecorded_card_money"), []);
      // A second word is no silent success.
      const again = await app.invoke("confirm_unrecorded_card_money", { attemptId: money.attemptId });
      assert.equal(again.error, "Tato platba kartou bez dokladu už byla potvrzena jako vyřízená.");
      await switchUser(app, CASHIER);
    }),
  );
});
