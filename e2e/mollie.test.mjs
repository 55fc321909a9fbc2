// The card terminal in the real window, against a loopback stand-in of the card-payment
// service: a manager saves the token and the terminal and lists the terminals; a cashier starts
// a card payment, which the cart shows pending until the service reports it paid and the
// back end's polling task brings that into the payment.
//
// The stand-in is an HTTPS server on 127.0.0.1 with a certificate of a throw-away CA made by
// openssl when the suite starts; the test build reads its address (POS_TEST_MOLLIE_URL) and
// the CA's file (POS_TEST_CA_FILE) at start-up, the polling task's client included. A refund of
// the card receipt pays back to the card through the payout dialog: the service refunds the
// payment, or refuses and the dialog says so.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { before, describe, test } from "node:test";
import { click, element, go, logIn } from "./lib/backoffice.mjs";
import { waitFor, withScreenshot } from "./lib/harness.mjs";
import { cartView, payMethod, sel, waitShows } from "./lib/register_page.mjs";
import { shopForSuite } from "./lib/shop_fixture.mjs";

const STEP = 180_000;
const WAIT = 20_000;
const TOKEN = "test_e2eToken1234abcd";
const MANAGER = { name: "Vedoucí Karet", pin: "1234" };
const CASHIER = { name: "Pokladní Karet", pin: "5678" };

async function call(app, command, args = {}) {
  const r = await app.invoke(command, args);
  assert.ok(r.ok, `${command}: ${r.error}`);
  return r.value;
}

describe("card terminal", { timeout: 10 * 60_000 }, () => {
  // The suite adds its own VAT rate where a test needs one.
  const fixture = shopForSuite({
    prefix: "talmeno-mollie-",
    card: true,
    env: { TZ: "Europe/Prague" },
    manager: MANAGER,
    shop: { rates: [] },
    users: [CASHIER],
  });
  const app = fixture.app;
  let service;
  let ids;

  before(() => {
    service = fixture.card;
    ids = { manager: fixture.manager.id, cashier: fixture.users[CASHIER.name].id };
  });

  test("a manager saves the token and the terminal, reads them back masked and lists terminals", { timeout: STEP }, () =>
    withScreenshot(app, "mollie-settings", async () => {
      await call(app, "authenticate_user", { id: ids.manager, pin: MANAGER.pin });
      const saved = await call(app, "update_mollie_settings", { data: { apiToken: TOKEN, terminalId: "term_7Mh2Lq" } });
      const masked = "•".repeat(TOKEN.length - 4) + TOKEN.slice(-4);
      assert.deepEqual(saved, { apiToken: masked, terminalId: "term_7Mh2Lq" });
      assert.deepEqual(await call(app, "get_mollie_settings"), { apiToken: masked, terminalId: "term_7Mh2Lq" });
      // The mask sent back keeps the token.
      await call(app, "update_mollie_settings", { data: { apiToken: masked, terminalId: "term_7Mh2Lq" } });

      const terminals = await call(app, "get_mollie_terminals");
      assert.deepEqual(terminals, [
        { id: "term_7Mh2Lq", description: "Pokladna 1", status: "active" },
        { id: "term_9Xy0Zz", description: "Sklad", status: "inactive" },
      ]);
      const asked = service.requests.find((r) => r.path === "/v2/terminals");
      assert.equal(asked.headers.authorization, `Bearer ${TOKEN}`);
      assert.deepEqual(await call(app, "check_mollie_health"), [{ id: "pointofsale", description: "Point of sale" }]);

      // The clear token stays out of the log.
      assert.ok(!readFileSync(app.logFile, "utf8").includes(TOKEN));
    }),
  );

  test("a cashier's card payment is pending in the cart until the service reports it paid", { timeout: STEP }, () =>
    withScreenshot(app, "mollie-payment", async () => {
      await call(app, "authenticate_user", { id: ids.manager, pin: MANAGER.pin });
      const tax = await call(app, "add_tax", { data: { name: "Základní", rate: 21 } });
      await call(app, "authenticate_user", { id: ids.cashier, pin: CASHIER.pin });
      // The goods first: no card payment goes out for more than the cart owes.
      await call(app, "add_manual_to_cart", { name: "Sluchátka", unitPriceGross: 12345, taxId: tax.id });
      const paymentId = await call(app, "create_mollie_payment", { amount: 12345 });
      const created = service.requests.find((r) => r.method === "POST" && r.path === "/v2/payments");
      assert.equal(created.headers["content-type"], "application/json");
      const sent = JSON.parse(created.body);
      assert.deepEqual(Object.keys(sent), ["amount", "description", "metadata", "method", "redirectUrl", "terminalId"]);
      assert.match(sent.redirectUrl, /^https:\/\//);
      // The key the service got is the one it made the payment under.
      assert.equal(service.keys.get(created.headers["idempotency-key"]), "tr_e2e1");
      assert.deepEqual(sent.amount, { currency: "CZK", value: "123.45" });
      assert.equal(sent.method, "pointofsale");
      assert.equal(sent.terminalId, "term_7Mh2Lq");
      assert.match(sent.description, /^Nákup v pokladně - \d\d\.\d\d \d\d:\d\d$/);
      assert.notEqual(sent.metadata.payment_id, paymentId);

      const cardPayment = (cart) => cart.payments.find((p) => p.paymentId === paymentId);
      const pending = cardPayment(await call(app, "find_cart"));
      assert.equal(pending.method, "CARD");
      assert.equal(pending.terminalStatus, "PENDING");
      assert.equal(pending.externalId, "tr_e2e1");

      service.pay("tr_e2e1");
      const paid = await waitFor(
        async () => {
          const p = cardPayment(await call(app, "find_cart"));
          return p.terminalStatus === "PAID" ? p : undefined;
        },
        { timeoutMs: WAIT, what: "the polling task to record the payment as paid" },
      );
      assert.equal(paid.message, "Mastercard **** **** **** 4242");
      const status = await app.invoke("get_payment_status", { paymentId });
      if (status.ok) assert.deepEqual(status.value, { status: "PAID", message: "Mastercard **** **** **** 4242" });
    }),
  );

  test("a refund of the card receipt goes back to the card through the payout dialog", { timeout: STEP }, () =>
    withScreenshot(app, "mollie-refund", async () => {
      // The paid card payment of the test before pays for its goods' receipt.
      await call(app, "authenticate_user", { id: ids.manager, pin: MANAGER.pin });
      const period = (await call(app, "get_fiscal_periods")).find((p) => p.status === "OPEN");
      await call(app, "authenticate_user", { id: ids.cashier, pin: CASHIER.pin });
      await call(app, "open_closure", {
        data: { openedAt: new Date().toISOString(), openedBy: ids.cashier, fiscalPeriodId: period.id, startingCash: 0 },
      });
      const receipt = await call(app, "checkout");
      const sale = await call(app, "find_sale_detail", { id: receipt });
      await call(app, "start_refund_mode", { parentSaleId: receipt });
      await call(app, "add_refund_item_to_cart", { saleItemId: sale.items[0].id, quantity: 1 });

      await logIn(app, CASHIER);
      await go(app, "register");
      await cartView(app, "Platby");
      // Half the goods taken back out of the refund while the dialog is open (the screen has not
      // read the cart since): a payout above what the refund then owes is refused, nothing sent.
      await click(app, sel("receipt-payment-return-btn"));
      const line = (await call(app, "find_cart")).items[0];
      await call(app, "update_cart_quantity", { itemId: line.id, quantity: 0.5 });
      const posts = () => service.requests.filter((r) => r.method === "POST").length;
      const postsBefore = posts();
      await click(app, sel("payout-confirm-btn"));
      await element(app, sel("payout-error"), {
        contains: "Vratka na kartu 123,45 Kč převyšuje částku, kterou zbývá z vratky vrátit (61,73 Kč).",
      });
      assert.equal(posts(), postsBefore);
      assert.deepEqual((await call(app, "find_cart")).payments, []);
      await call(app, "update_cart_quantity", { itemId: line.id, quantity: 1 });
      await app.execute('window.dispatchEvent(new Event("cart-updated"));');
      await waitFor(async () => !(await app.execute(`return document.querySelector('${sel("payout-confirm-btn")}').disabled;`)), {
        timeoutMs: WAIT,
        what: "the dialog to read the whole refund again",
      });
      const refusal = { status: 422, title: "Unprocessable Entity", detail: "Refunds are not available for this payment" };
      service.refuseRefunds = refusal;
      await click(app, sel("payout-confirm-btn"));
      await element(app, sel("payout-error"), {
        contains: `Platební služba Mollie zamítla požadavek (HTTP 422): ${JSON.stringify(refusal)}`,
      });
      assert.deepEqual((await call(app, "find_cart")).payments, []);

      // The payout's answer is held at the service: the cart waits for it, and discarding it is
      // refused while the money may be on its way back to the card.
      service.refuseRefunds = undefined;
      service.faults = ["hold"];
      await click(app, sel("payout-confirm-btn"));
      await waitFor(() => service.held.length === 1, { timeoutMs: WAIT, what: "the refund request at the service" });
      const inFlight = await app.invoke("clear_cart");
      assert.equal(inFlight.error, "Vratka na kartu 123,45\u00a0Kč se u platební služby ještě ověřuje – počkejte chvíli, pokladna ji dohledá sama.");
      service.releaseHeld();
      const payout = await waitFor(async () => (await call(app, "find_cart")).payments[0], {
        timeoutMs: WAIT,
        what: "the payout in the cart",
      });
      assert.equal(payout.method, "CARD");
      assert.equal(payout.externalId, "re_e2e1");
      assert.equal(payout.parentPaymentId, sale.payments[0].id);
      const asked = service.requests.filter((r) => r.method === "POST" && r.path === "/v2/payments/tr_e2e1/refunds");
      assert.equal(asked.length, 2);
      const { metadata, ...rest } = JSON.parse(asked[1].body);
      assert.deepEqual(rest, { amount: { currency: "CZK", value: "123.45" }, description: sale.sequenceNumber });
      assert.equal(service.refunds.get("re_e2e1").request.metadata.payment_id, metadata.payment_id);

      // Sent, the payout keeps its cart: neither clearing nor leaving the refund throws it away.
      const sentPayout = "Vratka na kartu již byla odeslána – dokončete vratku, nebo ji nejprve odeberte.";
      for (const command of ["clear_cart", "cancel_refund_mode"])
        assert.equal((await app.invoke(command)).error, sentPayout, command);
      assert.equal((await app.invoke("start_refund_mode", { parentSaleId: null })).error, sentPayout);
      assert.equal((await call(app, "find_cart")).payments.length, 1);

      // The service will not cancel it: the payout stays. Then it does, and the payout goes.
      service.keepRefunds = true;
      const kept = await app.invoke("remove_cart_payment", { paymentId: payout.paymentId });
      assert.match(kept.error, /^Platební služba Mollie zamítla zrušení vratky \(HTTP 422\): /);
      assert.equal((await call(app, "find_cart")).payments.length, 1);
      service.keepRefunds = false;
      await call(app, "remove_cart_payment", { paymentId: payout.paymentId });
      assert.equal(service.refunds.get("re_e2e1").status, "canceled");
      assert.deepEqual((await call(app, "find_cart")).payments, []);
    }),
  );
  test("the card panel: one payment at a time, a refused cancel keeps it, the paid row shows the cart", { timeout: STEP }, () =>
    withScreenshot(app, "mollie-card-panel", async () => {
      await call(app, "cancel_refund_mode");
      const tax = (await call(app, "get_taxes"))[0];
      await call(app, "add_manual_to_cart", { name: "Kabel", unitPriceGross: 14990, taxId: tax.id });
      await go(app, "register");
      await cartView(app, "Platby");
      await payMethod(app, "CARD");
      await element(app, sel("terminal-state"), { contains: "Online" });
      const creates = () => service.requests.filter((r) => r.method === "POST" && r.path === "/v2/payments").length;
      const before = creates();
      await click(app, sel("payment-exact-btn"));
      await click(app, sel("card-payment-submit-btn"));
      await waitShows(app, "card-payment-status", "Čeká se na terminál...");
      const id = `tr_e2e${service.payments.size}`;

      // A second card payment is not started while the first waits, on the page nor behind it.
      await element(app, sel("card-payment-pending-notice"));
      assert.equal(await app.execute(`return document.querySelector('${sel("card-payment-submit-btn")}').disabled;`), true);
      const second = await app.invoke("create_mollie_payment", { amount: 14990 });
      assert.equal(second.error, "V účtence již čeká platba kartou na terminálu. Počkejte na její výsledek, nebo ji zrušte.");
      assert.equal(creates(), before + 1);

      // The customer is paying: the service refuses the cancel and the payment stays pending.
      service.refuseCancel = true;
      await click(app, sel("card-payment-cancel-btn"));
      await element(app, sel("action-refusal"), { contains: "Platba na terminálu ještě probíhá; zrušte ji na terminálu." });
      const kept = (await call(app, "find_cart")).payments[0];
      assert.equal(kept.terminalStatus, "PENDING");
      assert.equal(service.payments.get(id).status, "open");

      // The terminal takes the card; the row then shows what the cart reads.
      service.pay(id);
      await waitShows(app, "card-payment-status", "Schváleno");
      await waitFor(async () => (await call(app, "find_cart")).remainingAmountGross === 0, {
        timeoutMs: WAIT,
        what: "the cart paid by the card",
      });
      assert.equal(await app.execute(`return document.querySelector('${sel("card-payment-cancel-btn")}') === null;`), true);
      service.refuseCancel = false;

      // An answer lost after the payment was made: the repeat under the same key gets that payment
      // (for one more item: no card payment goes out for more than the cart owes).
      await call(app, "add_manual_to_cart", { name: "Redukce", unitPriceGross: 100, taxId: tax.id });
      const made = service.payments.size;
      service.dropAnswers = 1;
      const repeated = await call(app, "create_mollie_payment", { amount: 100 });
      const tries = service.requests.filter((r) => r.method === "POST" && r.path === "/v2/payments").slice(-2);
      assert.equal(tries.length, 2);
      assert.equal(tries[0].headers["idempotency-key"], tries[1].headers["idempotency-key"]);
      assert.equal(service.payments.size, made + 1);
      const recorded = (await call(app, "find_cart")).payments.find((p) => p.paymentId === repeated);
      assert.equal(recorded.externalId, `tr_e2e${made + 1}`);
      await call(app, "cancel_mollie_payment", { paymentId: repeated });
    }),
  );

  test("a lost answer: the panel sends the cashier to the terminal and the register finds the payment itself", { timeout: STEP }, () =>
    withScreenshot(app, "mollie-lost-answer", async () => {
      await call(app, "clear_cart");
      const tax = (await call(app, "get_taxes"))[0];
      await call(app, "add_manual_to_cart", { name: "Nabíječka", unitPriceGross: 29900, taxId: tax.id });
      await go(app, "register");
      await cartView(app, "Platby");
      await payMethod(app, "CARD");
      await element(app, sel("terminal-state"), { contains: "Online" });
      // The first answer is lost; the repeats meet a service still working on it, then one under load.
      service.faults = [0, 409, 503, 504];
      await click(app, sel("payment-exact-btn"));
      await click(app, sel("card-payment-submit-btn"));
      await element(app, sel("action-refusal"), {
        contains: "Platební služba neodpověděla a platba zatím nebyla zaznamenána. Zkontrolujte terminál",
      });
      const id = `tr_e2e${service.payments.size}`;
      const found = await waitFor(
        async () => (await call(app, "find_cart")).payments.find((p) => p.externalId === id),
        { timeoutMs: WAIT, what: "the polling task to find the payment in the service's list" },
      );
      assert.equal(found.terminalStatus, "PENDING");
      assert.equal(found.amount, 29900);
      // Waiting on the terminal, it keeps its cart.
      assert.equal((await app.invoke("clear_cart")).error, "Platba kartou 299,00\u00a0Kč čeká na terminálu – nejprve ji zrušte.");
      await call(app, "cancel_mollie_payment", { paymentId: found.paymentId });
      assert.equal(service.payments.get(id).status, "canceled");
    }),
  );
});
