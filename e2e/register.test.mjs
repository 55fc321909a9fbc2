// The register in the real window: a shop set up through the bridge, cashiers selling, parking
// and taking over carts, paying in cash, by QR, by card on the stand-in terminal, by voucher and
// from credit, refunding with and without the receipt, and every receipt read back from the
// printer's capture folder.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { before, describe, test } from "node:test";
import {
  call,
  click,
  clickIn,
  clickInModal,
  count,
  CTRL_A_BACKSPACE,
  element,
  ENTER,
  fieldMessage,
  focusedTestId,
  go,
  isDisabled,
  logIn,
  logOut,
  modalSettled,
  pageAmountInput,
  pageMoney,
  path,
  screenshotNow,
  setUpShop,
  shownText,
  STEP,
  switchUser,
  type,
  typeFocused,
  WAIT,
  waitForText,
} from "./lib/backoffice.mjs";
import { APP_ID, waitFor, withScreenshot } from "./lib/harness.mjs";
import { jobReader, nextJob as nextPrintJob } from "./lib/print_jobs.mjs";
import {
  addListed,
  cartLines,
  cartView,
  finishCart,
  layoutFaults,
  openParkedCarts,
  payCashExactly as payCash,
  payMethod,
  searchFocus,
  sel,
  setSize,
  shown,
  waitEmptyCart,
  waitLines as waitLinesOn,
  waitSearchFocused,
  waitShows as waitShowsOn,
} from "./lib/register_page.mjs";
import { shopForSuite } from "./lib/shop_fixture.mjs";
import { sqlite } from "./lib/sqlite.mjs";

const MANAGER = { name: "Vedoucí Pokladny", pin: "1234" };
const CASHIER = { name: "Pokladní Alena", pin: "5678" };
const SECOND = { name: "Pokladní Boris", pin: "8765" };
const TOKEN = "test_registerToken9876";
const IBAN = "CZ6508000000192000145399";
const GOODS_A = { name: "Káva zrnková", price: 10000, ean: "8591234567890" };
const GOODS_B = { name: "Čaj zelený", price: 4950, ean: "8590000000012" };
const VOUCHER = "Dárkový poukaz";
// Forty letters and a price with a thousands group: what a shop's catalogue holds.
const LONG_GOODS = { name: "Olivový olej extra panenský Kréta 750 ml", price: 123450, ean: "8594000123456" };
// Sixty letters each, as a cake shop names its goods.
const LONG_NAMES = Array.from({ length: 10 }, (_, i) => `Čokoládový dort s višněmi a šlehačkou, domácí výroba, č. ${String(i + 1).padStart(3, "0")}`);
const SIZES = [
  { width: 1024, height: 768 },
  { width: 1280, height: 1024 },
];
// The Czech formats read literally, not through the page's own formatter.
const nbsp = (t) => t.replace(/[\u00a0\u202f]/g, " ");
const czechDate = (d) => `${d.getDate()}. ${d.getMonth() + 1}. ${d.getFullYear()}`;

describe("register", { timeout: 30 * 60_000 }, () => {
  const shop = shopForSuite({
    prefix: "talmeno-register-",
    card: true,
    env: (fixture) => ({
      POS_TEST_PRINTER_CAPTURE: join(fixture.dirs.root, "jobs"),
      LANG: "cs_CZ.UTF-8",
      LC_ALL: "cs_CZ.UTF-8",
      LANGUAGE: "cs",
    }),
    manager: MANAGER,
    shop: { dic: "CZ12345678", rates: [["Základní", 21], ["Snížená", 12]] },
    users: [CASHIER, SECOND],
  });
  const app = shop.app;
  let service;
  let jobs;

  const kc = (minor) => pageMoney(app, minor);
  const shot = (name) => screenshotNow(app, join("register", `${name}.png`));
  const text = (id) => shown(app, id);
  const lines = () => cartLines(app);
  const waitShows = (id, value) => waitShowsOn(app, id, value);
  const remaining = () => text("cart-remaining");
  const view = (label) => cartView(app, label);
  const method = (m) => payMethod(app, m);
  const addGoods = (name) => addListed(app, name);
  const waitLines = (n) => waitLinesOn(app, n);
  const waitEmpty = () => waitEmptyCart(app);
  const openParked = () => openParkedCarts(app);
  const cartUpdated = () => app.execute("window.dispatchEvent(new Event('cart-updated'));");
  const lastSale = async () =>
    (
      await call(app, "search_sales", {
        filter: { query: null, dateFrom: null, dateTo: null, cashier: null, customer: null },
        cursor: null,
        limit: 1,
      })
    ).items[0];
  // The next job in the capture folder, waited for.
  const nextJob = () => nextPrintJob(jobs, { timeoutMs: WAIT });
  // Each test starts on a fresh page with an empty sale cart, whatever the one before left.
  const freshRegister = async () => {
    const cart = await call(app, "find_cart");
    await call(app, cart.transactionType === "REFUND" ? "cancel_refund_mode" : "clear_cart");
    await go(app, "register");
    await waitEmpty();
  };
  const payCashExactly = async () => payCash(app, await kc(0));
  // The card method chosen once the terminal reads as online.
  const cardMethodOnline = async () => {
    await waitFor(async () => app.execute(`return !document.querySelector('${sel("payment-method-CARD")}').disabled;`), {
      timeoutMs: WAIT,
      what: "the card method enabled",
    });
    await method("CARD");
    await waitForText(app, sel("terminal-state"), "Online");
  };
  const finish = (confirm) => finishCart(app, confirm);

  before(
    async () => {
      service = shop.card;
      jobs = jobReader(join(shop.dirs.root, "jobs"));
      const cashiers = shop.users;
      const goods = (g, tax) => ({ name: g.name, priceGross: g.price, taxId: tax.id, categoryId: null, priority: null, plu: null, sku: null, ean: g.ean });
      await call(app, "add_goods", { data: goods(GOODS_A, shop.taxes[21]) });
      await call(app, "add_goods", { data: goods(GOODS_B, shop.taxes[12]) });
      await call(app, "add_goods", { data: goods(LONG_GOODS, shop.taxes[21]) });
      for (const [i, name] of LONG_NAMES.entries()) await call(app, "add_goods", { data: goods({ name, price: 12900 + i, ean: null }, shop.taxes[12]) });
      await call(app, "add_voucher", {
        data: { name: VOUCHER, priceGross: 0, categoryId: null, priority: null, taxId: shop.taxes[21].id, isVariablePrice: true },
      });
      await call(app, "update_bank_settings", { data: { merchantIban: IBAN, fioApiToken: null } });
      await call(app, "update_printer_settings", { data: { receiptWidthChars: 42, printerVid: "04b8", printerPid: "0202" } });
      await call(app, "update_mollie_settings", { data: { apiToken: TOKEN, terminalId: "term_7Mh2Lq" } });
      await logIn(app, CASHIER);
      await call(app, "open_closure", {
        data: { openedAt: new Date().toISOString(), openedBy: cashiers[CASHIER.name].id, fiscalPeriodId: shop.period.id, startingCash: 100000 },
      });
      await go(app, "register");
      await element(app, sel("product-panel"));
    },
    { timeout: STEP },
  );

  test("a sale of goods and a free-text line, paid by QR and cash, prints its receipt", { timeout: STEP }, () =>
    withScreenshot(app, "register-sale", async () => {
      await addGoods(GOODS_A.name);
      await waitLines(1);
      await addGoods(GOODS_A.name);
      await waitFor(async () => (await lines())[0]?.includes("2"), { timeoutMs: WAIT, what: "one line of 2" });
      await addGoods(GOODS_B.name);
      await waitLines(2);
      await click(app, sel("add-manual-item-btn"));
      await modalSettled(app);
      await type(app, sel("manual-item-price-input"), "25,50", { clear: true });
      await click(app, `${sel("manual-item-tax")} label`, { text: "21%" });
      await clickInModal(app, sel("manual-item-submit-btn"));
      await waitLines(3);
      await waitFor(async () => (await count(app, ".mantine-Modal-content")) === 0, { timeoutMs: WAIT, what: "the modal gone" });
      const shown = await lines();
      assert.ok(shown[0].startsWith("Káva zrnkováDPH: 21") && shown[0].endsWith(`2${await kc(20000)}`), shown[0]);
      assert.ok(shown[2].startsWith("Vlastní položka") && shown[2].endsWith(await kc(2550)), shown[2]);
      assert.equal(await text("cart-total"), await kc(27500));
      await shot("cart-view");

      await view("Platby");
      await method("QR");
      await type(app, sel("payment-amount-input"), "100");
      await shot("payment-qr");
      await click(app, sel("qr-payment-submit-btn"));
      await waitShows("payments-remaining", await kc(17500));
      await method("CASH");
      await type(app, sel("cash-received-input"), "500");
      await waitForText(app, sel("cash-change-btn"), await kc(32500));
      await click(app, sel("cash-change-btn"));
      await waitForText(app, sel("cash-notice"), "Plná úhrada");
      await shot("payment-cash");
      await click(app, sel("cash-confirm-btn"));
      await waitShows("payments-remaining", await kc(0));

      await view("Košík");
      await click(app, sel("finish-btn"));
      await element(app, sel("receipt-preview"), { contains: "NÁVRH" });
      const preview = (await shownText(app, sel("receipt-preview")))[0];
      for (const part of ["NÁVRH", "2x Káva zrnková", "1x Čaj zelený", "1x Vlastní položka", "REKAPITULACE DPH", "21%", "12%", "VS: NÁVRH", "QR Platba"])
        assert.ok(preview.includes(part), `${part} in ${preview}`);
      await shot("preview");
      await click(app, sel("finish-confirm-btn"), { text: "Uzavřít a vytisknout" });
      const job = await nextJob();
      const sale = await lastSale();
      assert.ok(job.includes(sale.sequenceNumber), job);
      assert.ok(job.includes("CELKEM:"), job);
      assert.ok(job.includes("QR Platba"), job);
      assert.equal(sale.totalAmount, 27500);
      await waitEmpty();
      assert.equal(await text("open-parked-carts-btn"), "Prázdná účtenka");
    }),
  );

  test("bad input sends nothing, and a free-text line goes in by keyboard alone", { timeout: STEP }, () =>
    withScreenshot(app, "register-bad-input", async () => {
      await freshRegister();
      await click(app, sel("add-manual-item-btn"));
      await waitFor(async () => (await focusedTestId(app)) === "manual-item-price-input", { timeoutMs: WAIT, what: "the price field focused" });
      await typeFocused(app, `0${ENTER}`, { clear: true });
      await waitForText(app, sel("manual-item-form"), "Cena musí být větší než nula");
      await typeFocused(app, `abc${ENTER}`, { clear: true });
      await waitForText(app, sel("manual-item-form"), "Zadejte platnou cenu");
      await typeFocused(app, `12abc${ENTER}`, { clear: true });
      await waitForText(app, sel("manual-item-form"), "Zadejte platnou cenu");
      assert.equal((await call(app, "find_cart")).items.length, 0);
      await typeFocused(app, `150${ENTER}`, { clear: true });
      await waitLines(1);
      assert.ok((await lines())[0].endsWith(await kc(15000)));
      await call(app, "clear_cart");
      await cartUpdated();
      await waitEmpty();
    }),
  );

  test("a parked cart is taken over by the other cashier; one's own reads Otevřít", { timeout: STEP }, () =>
    withScreenshot(app, "register-parking", async () => {
      await freshRegister();
      await addGoods(GOODS_B.name);
      await waitLines(1);
      await openParked();
      await clickInModal(app, sel("park-cart-btn"));
      await waitEmpty();

      await switchUser(app, SECOND);
      await go(app, "register");
      await element(app, sel("product-panel"));
      await openParked();
      await waitForText(app, sel("parked-cart-row"), CASHIER.name);
      assert.ok((await shownText(app, sel("parked-cart-row")))[0].endsWith(`${CASHIER.name}1${await kc(4950)}Převzít`));
      await shot("parked-carts");
      await clickInModal(app, sel("take-over-cart-btn"), { text: "Převzít" });
      await waitLines(1);
      assert.match((await lines())[0], /Čaj zelený/);

      await openParked();
      await clickInModal(app, sel("park-cart-btn"));
      await waitEmpty();
      await openParked();
      await waitForText(app, sel("parked-cart-row"), "Otevřít");
      await clickInModal(app, sel("take-over-cart-btn"), { text: "Otevřít" });
      await waitLines(1);
    }),
  );

  test("a cart holding a cash payment is cancelled only after the payment is removed", { timeout: STEP }, () =>
    withScreenshot(app, "register-cancel", async () => {
      await freshRegister();
      await addGoods(GOODS_B.name);
      await waitLines(1);
      await payCashExactly();
      await openParked();
      await clickInModal(app, sel("cancel-cart-btn"), { text: "Zrušit aktuální účtenku" });
      await waitForText(app, sel("cart-has-payments-modal"), "Před zrušením účtenky musíte nejprve odebrat existující platby");
      await clickInModal(app, sel("edit-payments-btn"), { text: "Upravit platby" });
      await clickIn(app, sel("applied-payment-row"), "Hotovost", sel("payment-remove-btn"));
      await waitForText(app, sel("payment-removal-modal"), "Nezapomeňte zákazníkovi fyzicky vrátit");
      await clickInModal(app, sel("payment-removal-confirm-btn"), { text: "Odebrat platbu" });
      await element(app, sel("applied-payments-panel"), { contains: "Zatím nebyly aplikovány žádné platby." });
      await view("Košík");
      await openParked();
      await clickInModal(app, sel("cancel-cart-btn"));
      await waitForText(app, sel("cancel-cart-confirm-modal"), "Opravdu si přejete zrušit tuto účtenku?");
      await clickInModal(app, sel("cancel-cart-confirm-btn"), { text: "Ano, zrušit" });
      await waitEmpty();
      assert.deepEqual((await call(app, "find_cart")).payments, []);
    }),
  );

  test("card payments: approved with no click, declined and removed, offline when the service is down", { timeout: STEP }, () =>
    withScreenshot(app, "register-card", async () => {
      await freshRegister();
      const externalId = async () => (await call(app, "find_cart")).payments.find((p) => p.method === "CARD" && p.terminalStatus === "PENDING")?.externalId;
      await addGoods(GOODS_A.name);
      await waitLines(1);
      await view("Platby");
      await cardMethodOnline();
      const created = service.payments.size;
      await type(app, sel("payment-amount-input"), "0");
      await click(app, sel("card-payment-submit-btn"));
      await waitForText(app, sel("card-payment-form"), "Zadejte platnou částku větší než 0");
      assert.equal(service.payments.size, created);
      await shot("payment-card");

      await click(app, sel("payment-exact-btn"));
      await click(app, sel("card-payment-submit-btn"));
      await waitForText(app, sel("card-payment-status"), "Čeká se na terminál...");
      service.pay(await waitFor(externalId, { timeoutMs: WAIT, what: "the pending card payment" }));
      await waitForText(app, sel("card-payment-status"), "Schváleno");
      await waitShows("payments-remaining", await kc(0));
      await clickIn(app, sel("applied-payment-row"), "Karta", sel("payment-remove-btn"));
      await waitForText(app, sel("payment-removal-modal"), "Pozor: Peníze již byly strženy!");
      await clickInModal(app, sel("payment-removal-confirm-btn"));
      await waitShows("payments-remaining", await kc(10000));
      // The money the terminal took is now in no cart and no document: the register says so
      // until a manager has dealt with it.
      await element(app, sel("register-notices"), { contains: `Platba kartou ${await kc(10000)}` });
      const [dropped] = await call(app, "get_unrecorded_card_money");
      assert.equal(dropped.amount, 10000);

      await method("CARD");
      await click(app, sel("payment-exact-btn"));
      await click(app, sel("card-payment-submit-btn"));
      await waitForText(app, sel("card-payment-status"), "Čeká se na terminál...");
      service.fail(await waitFor(externalId, { timeoutMs: WAIT, what: "the second card payment" }));
      await waitForText(app, sel("card-payment-status"), "Zamítnuto");
      await clickIn(app, sel("applied-payment-row"), "Zamítnuto", sel("payment-remove-btn"));
      await waitForText(app, sel("payment-removal-modal"), "Nezapomeňte zákazníkovi");
      await clickInModal(app, sel("payment-removal-confirm-btn"));
      await element(app, sel("applied-payments-panel"), { contains: "Zatím nebyly aplikovány žádné platby." });
      await view("Košík");
      await openParked();
      await clickInModal(app, sel("cancel-cart-btn"));
      await clickInModal(app, sel("cancel-cart-confirm-btn"));
      await waitEmpty();

      await addGoods(GOODS_A.name);
      await waitLines(1);
      await view("Platby");
      await method("CARD");
      await waitForText(app, sel("terminal-state"), "Online");
      service.down = true;
      try {
        await app.execute("window.dispatchEvent(new Event('focus'));");
        await waitForText(app, sel("terminal-state"), "Offline");
        assert.equal(await app.execute(`return document.querySelector('${sel("payment-method-CARD")}').disabled;`), true);
        assert.equal(await app.execute(`return document.querySelector('${sel("card-payment-submit-btn")}').disabled;`), true);
      } finally {
        service.down = false;
      }
      await call(app, "clear_cart");
      await cartUpdated();
      await view("Košík");
      await waitEmpty();
      // The manager deals with the money the removal left without a document.
      await switchUser(app, MANAGER);
      await call(app, "confirm_unrecorded_card_money", { attemptId: dropped.attemptId });
      await switchUser(app, SECOND);
    }),
  );

  test("at 1024×768 a banknote is change by default: the change is shown, one Enter books the net, a cleared change is a tip", { timeout: STEP }, () =>
    withScreenshot(app, "register-cash-change", async () => {
      await setSize(app, SIZES[0]);
      await freshRegister();
      await addGoods(GOODS_B.name);
      await waitLines(1);
      await view("Platby");
      await waitFor(async () => (await focusedTestId(app)) === "cash-received-input", { timeoutMs: WAIT, what: "the received field focused" });
      await typeFocused(app, "100");
      await waitForText(app, sel("cash-recorded"), `Zaznamená se ${await kc(4950)}, vrátit zákazníkovi ${await kc(5050)}`);
      // The change stands in the returned field as the amount is typed.
      assert.equal(await app.execute(`return document.querySelector('${sel("cash-returned-input")}').value;`), await pageAmountInput(app, 5050));
      await shot("cash-change-offered");
      await typeFocused(app, ENTER);
      await waitShows("payments-remaining", await kc(0));
      assert.deepEqual((await call(app, "find_cart")).payments.map((p) => [p.method, p.amount]), [["CASH", 4950]]);

      // A tip only when the cashier clears the change: then the cart says it is overpaid.
      await call(app, "remove_cart_payment", { paymentId: (await call(app, "find_cart")).payments[0].paymentId });
      await cartUpdated();
      await waitShows("payments-remaining", await kc(4950));
      await click(app, sel("cash-received-input"));
      await typeFocused(app, "100", { clear: true });
      await click(app, sel("cash-returned-input"));
      await typeFocused(app, CTRL_A_BACKSPACE);
      await waitForText(app, sel("cash-notice"), `Přeplatek / Spropitné (+${await kc(5050)})`);
      await waitForText(app, sel("cash-recorded"), `Zaznamená se ${await kc(10000)}`);
      await typeFocused(app, ENTER);
      await waitShows("payments-overpaid-amount", await kc(5050));
      assert.deepEqual((await call(app, "find_cart")).payments.map((p) => [p.method, p.amount]), [["CASH", 10000]]);
      await call(app, "clear_cart");
      await cartUpdated();
      await view("Košík");
      await waitEmpty();
    }),
  );

  test("at 1024×768 a cart paid twice, by card and in cash, says so in orange before checkout", { timeout: STEP }, () =>
    withScreenshot(app, "register-overpaid", async () => {
      await setSize(app, SIZES[0]);
      await freshRegister();
      // Shown in the window without scrolling, in orange.
      const shownWhole = (id) =>
        app.execute(
          `const e = document.querySelector(arguments[0]); if (!e) return null;
           const r = e.getBoundingClientRect();
           return { inView: r.top >= 0 && r.bottom <= innerHeight && r.left >= 0 && r.right <= innerWidth && scrollY === 0,
                    color: getComputedStyle(e).color };`,
          sel(id),
        );
      const orange = await app.execute(
        "const e = document.createElement('span'); e.style.color = 'var(--mantine-color-orange-text)'; document.body.append(e); const c = getComputedStyle(e).color; e.remove(); return c;",
      );
      await addGoods(GOODS_A.name);
      await waitLines(1);
      await view("Platby");
      // The customer pays at the terminal, and the cart also holds a cash payment of the same
      // amount (a cart from before no money was taken beyond what a cart owes: the register
      // takes none now, so it is written as such a cart holds it).
      await call(app, "create_mollie_payment", { amount: GOODS_A.price });
      const pending = await waitFor(
        async () => (await call(app, "find_cart")).payments.find((p) => p.method === "CARD" && p.terminalStatus === "PENDING")?.externalId,
        { timeoutMs: WAIT, what: "the pending card payment" },
      );
      service.pay(pending);
      await waitFor(async () => (await call(app, "find_cart")).payments.some((p) => p.terminalStatus === "PAID"), {
        timeoutMs: WAIT,
        what: "the card payment paid",
      });
      const cartId = (await call(app, "find_cart")).id;
      sqlite(
        join(app.dirs.dataHome, APP_ID, "pos.db"),
        `INSERT INTO payments (id, method, amount, timestamp) VALUES ('0193f000-0000-7000-8000-0000000ca5e1', 'CASH', ${GOODS_A.price}, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'));
         INSERT INTO cart_payments (cart_id, payment_id) VALUES ('${cartId}', '0193f000-0000-7000-8000-0000000ca5e1');`,
      );
      // The register reads the cart anew as it comes back to it.
      await go(app, "");
      await go(app, "register");
      await view("Platby");
      await waitShows("payments-overpaid-amount", await kc(10000));
      assert.ok((await shown(app, "payments-overpaid")).startsWith("Přeplaceno o"));
      assert.equal(await count(app, sel("payments-remaining")), 0);
      assert.deepEqual(await shownWhole("payments-overpaid-amount"), { inView: true, color: orange });
      await shot("overpaid-payments");

      await view("Košík");
      await waitShows("cart-overpaid-amount", await kc(10000));
      assert.deepEqual(await shownWhole("cart-overpaid-amount"), { inView: true, color: orange });
      await click(app, sel("finish-btn"));
      await element(app, sel("receipt-preview"), { contains: "NÁVRH" });
      await waitShows("finish-overpaid-amount", await kc(10000));
      assert.deepEqual(await shownWhole("finish-overpaid-amount"), { inView: true, color: orange });
      assert.equal((await shownWhole("finish-confirm-btn")).inView, true);
      await shot("overpaid-finish");

      // The cash handed back: removed, the cart is paid once and closes.
      await click(app, sel("finish-back-btn"));
      await view("Platby");
      await clickIn(app, sel("applied-payment-row"), "Hotovost", sel("payment-remove-btn"));
      await clickInModal(app, sel("payment-removal-confirm-btn"));
      await waitShows("payments-remaining", await kc(0));
      assert.equal(await count(app, sel("payments-overpaid")), 0);
      await view("Košík");
      await finish("Uzavřít a vytisknout");
      await nextJob();
    }),
  );

  test("a 200 Kč voucher is sold, then pays 150 Kč of a sale by keyboard", { timeout: STEP }, () =>
    withScreenshot(app, "register-voucher", async () => {
      await freshRegister();
      await clickIn(app, sel("voucher-row"), VOUCHER, sel("add-product-btn"));
      await waitFor(async () => (await focusedTestId(app)) === "voucher-value-input", { timeoutMs: WAIT, what: "the value focused" });
      await typeFocused(app, `200${ENTER}`);
      await waitLines(1);
      await payCashExactly();
      await finish("Uzavřít a vytisknout");
      const job = await nextJob();
      assert.ok(job.includes("VYDANE POUKAZY"), job);
      const sold = await call(app, "find_sale_detail", { id: (await lastSale()).id });
      const code = sold.issuedVouchers[0].code;

      await click(app, sel("add-manual-item-btn"));
      await waitFor(async () => (await focusedTestId(app)) === "manual-item-price-input", { timeoutMs: WAIT, what: "the price field" });
      await typeFocused(app, `150${ENTER}`, { clear: true });
      await waitLines(1);
      await view("Platby");
      await method("VOUCHER");
      await waitFor(async () => (await focusedTestId(app)) === "voucher-code-input", { timeoutMs: WAIT, what: "the code focused" });
      await typeFocused(app, ENTER);
      await waitForText(app, sel("voucher-code-form"), "Zadejte kód poukazu");
      await typeFocused(app, `   ${ENTER}`);
      await waitForText(app, sel("voucher-code-form"), "Zadejte kód poukazu");
      await typeFocused(app, `ZZZZ0000${ENTER}`, { clear: true });
      await waitForText(app, sel("voucher-code-form"), "Poukaz s tímto kódem nebyl nalezen");
      await typeFocused(app, `${code}${ENTER}`, { clear: true });
      await waitForText(app, sel("voucher-balance"), await kc(20000));
      await waitFor(async () => (await focusedTestId(app)) === "voucher-amount-input", { timeoutMs: WAIT, what: "the amount focused" });
      assert.equal(await app.execute("return document.activeElement.value;"), await pageAmountInput(app, 15000));
      await shot("payment-voucher");
      await typeFocused(app, `160${ENTER}`, { clear: true });
      await waitForText(app, sel("voucher-amount-form"), `Částka nesmí překročit ${await kc(15000)}`);
      assert.equal((await call(app, "find_cart")).payments.length, 0);
      await typeFocused(app, `150${ENTER}`, { clear: true });
      await waitShows("payments-remaining", await kc(0));
      await view("Košík");
      await finish("Uzavřít a vytisknout");
      await nextJob();
    }),
  );

  test("a free refund needs a customer, goes to credit, and the credit pays a later sale", { timeout: STEP }, () =>
    withScreenshot(app, "register-free-refund", async () => {
      await freshRegister();
      await click(app, sel("start-refund-btn"));
      await waitForText(app, '[data-testid="breadcrumbs"]', "Vratka (volná)");
      await addGoods(GOODS_A.name);
      await waitLines(1);
      assert.equal(await text("cart-total"), `-${await kc(10000)}`);
      await shot("free-refund-cart");
      await view("Platby");
      await waitForText(app, sel("applied-payments-panel"), "Zbývá vrátit:");
      assert.deepEqual(
        (await shownText(app, `${sel("payment-method-switcher")} button`)).map((t) => t.trim()),
        ["Hotovost", "Karta", "QR kód"],
      );
      // No money leaves before the customer it goes to is on the refund.
      await waitForText(app, sel("refund-customer-first"), "Z bezpečnostních důvodů je u volné vratky nutné vybrat zákazníka.");
      assert.equal(await count(app, sel("cash-confirm-btn")), 0);
      await click(app, sel("refund-customer-pick-btn"));
      await clickInModal(app, sel("customer-new-btn"));
      await type(app, sel("customer-given-name"), "Jana");
      await type(app, sel("customer-family-name"), "Nováková");
      await click(app, sel("customer-consent"));
      await clickInModal(app, sel("add-customer-submit"));
      await waitFor(async () => (await call(app, "find_cart")).customer?.name === "Jana Nováková", {
        timeoutMs: WAIT,
        what: "the customer on the refund",
      });
      await click(app, sel("cash-exact-btn"));
      await click(app, sel("cash-confirm-btn"), { text: "Potvrdit vydání hotovosti" });
      await waitShows("payments-remaining", await kc(0));
      await clickIn(app, sel("applied-payment-row"), "Hotovost", sel("payment-remove-btn"));
      await waitForText(app, sel("payment-removal-modal"), "Varování proti praní peněz (AML)");
      await clickInModal(app, sel("payment-removal-confirm-btn"), { text: "Odebrat vratku" });
      await waitShows("payments-remaining", `-${await kc(10000)}`);
      await method("CREDIT");
      await click(app, sel("payment-exact-btn"));
      await shot("payment-credit-refund");
      await click(app, sel("credit-payment-submit-btn"), { text: "Připsat na kredit" });
      await waitShows("payments-remaining", await kc(0));
      await view("Košík");
      await finish("Dokončit vratku a vytisknout");
      const job = await nextJob();
      assert.ok(job.includes("*** VRATKA ***"), job);

      await addGoods(GOODS_A.name);
      await waitLines(1);
      await click(app, sel("open-customer-picker-btn"));
      await modalSettled(app);
      await type(app, sel("customer-search-input"), "Nováková");
      await clickIn(app, sel("customer-row"), "Nováková Jana", sel("customer-choose-btn"));
      await waitForText(app, sel("open-customer-picker-btn"), "Jana Nováková");
      await view("Platby");
      await method("CREDIT");
      await waitForText(app, sel("credit-balance"), await kc(10000));
      await click(app, sel("payment-exact-btn"));
      await shot("payment-credit");
      await click(app, sel("credit-payment-submit-btn"), { text: "Zaplatit kreditem" });
      await waitShows("payments-remaining", await kc(0));
      await view("Košík");
      await finish("Uzavřít a vytisknout");
      await nextJob();
    }),
  );

  test("a refund against a receipt is capped by the receipt, and a second one offers only what is left", { timeout: STEP }, () =>
    withScreenshot(app, "register-sale-refund", async () => {
      await freshRegister();
      const products = await call(app, "search_products", { filter: { query: GOODS_A.name, showArchived: null, sort: null }, cursor: null, limit: 5 });
      for (let i = 0; i < 5; i++) await call(app, "add_product_to_cart", { productId: products.items[0].id });
      await call(app, "add_cart_payment", { payment: { method: "CASH", amount: 50000 } });
      const saleId = await call(app, "checkout");
      const receipt = await call(app, "find_sale_detail", { id: saleId });
      await call(app, "start_refund_mode", { parentSaleId: saleId });
      await cartUpdated();
      await waitForText(app, '[data-testid="breadcrumbs"]', `Vratka k dokladu #${receipt.sequenceNumber}`);
      await waitForText(app, sel("receipt-line"), `Původně: 5x á ${await kc(10000)}`);
      await click(app, sel("receipt-line-return-btn"));
      await waitLines(1);
      await waitFor(async () => app.execute(`return document.querySelector('${sel("cart-item-qty-increase")}').disabled;`), {
        timeoutMs: WAIT,
        what: "the plus capped at the receipt's 5",
      });
      await click(app, sel("cart-item-qty-decrease"));
      await waitShows("cart-item-qty", "4");
      await click(app, sel("cart-item-qty-decrease"));
      await waitShows("cart-item-qty", "3");
      await waitForText(app, sel("receipt-line-return-btn"), "Vrátit");
      await shot("sale-refund-cart");

      await view("Platby");
      await click(app, sel("receipt-payment-return-btn"), { text: `Vrátit ${await kc(50000)}` });
      await waitFor(async () => (await app.execute(`return document.querySelector('${sel("payout-amount-input")}')?.value;`)) === (await pageAmountInput(app, 30000)), {
        timeoutMs: WAIT,
        what: "the payout preset to the due",
      });
      await shot("sale-refund-payments");
      await clickInModal(app, sel("payout-confirm-btn"));
      await waitShows("payments-remaining", await kc(0));
      await view("Košík");
      await finish("Dokončit vratku a vytisknout");
      const job = await nextJob();
      assert.ok(job.includes("*** VRATKA ***"), job);
      assert.ok(job.includes("K dokladu:"), job);

      await call(app, "start_refund_mode", { parentSaleId: saleId });
      await cartUpdated();
      await waitForText(app, sel("receipt-line"), "Původně: 5x");
      await click(app, sel("receipt-line-return-btn"));
      await waitShows("cart-item-qty", "2");
      await waitFor(async () => app.execute(`return document.querySelector('${sel("cart-item-qty-increase")}').disabled;`), {
        timeoutMs: WAIT,
        what: "the plus capped at what is left",
      });
      await element(app, sel("receipt-line-returned"));
      await openParked();
      await clickInModal(app, sel("cancel-cart-btn"), { text: "Zrušit vratku" });
      await clickInModal(app, sel("cancel-cart-confirm-btn"));
      await waitEmpty();
    }),
  );

  test("at the counter at 1024×768 and 1280×1024: scanner focus, refusals on screen, what a voucher and a receipt's payment have left, every view fitting, Czech formats", { timeout: 4 * STEP }, () =>
    withScreenshot(app, "register-counter", async () => {
      await freshRegister();
      const fits = async (where, size) => {
        const faults = await layoutFaults(app);
        assert.deepEqual(faults, [], `${where} at ${size.width}×${size.height}`);
        await shot(`${size.width}x${size.height}-${where}`);
      };
      const product = async (name) =>
        (await call(app, "search_products", { filter: { query: name, showArchived: null, sort: null }, cursor: null, limit: 5 })).items[0];
      const long = await product(LONG_GOODS.name);
      const coffee = await product(GOODS_A.name);
      const logged = () => readFileSync(app.logFile, "utf8");

      // A 200 Kč voucher, and a receipt of five coffees paid 500 Kč in cash, three of them
      // already refunded with 300 Kč paid back: both used at each size, never spent.
      await call(app, "add_voucher_to_cart", { productId: (await product(VOUCHER)).id, priceGross: 20000 });
      await call(app, "add_cart_payment", { payment: { method: "CASH", amount: 20000 } });
      const voucherSale = await call(app, "find_sale_detail", { id: await call(app, "checkout") });
      const code = voucherSale.issuedVouchers[0].code;
      for (let i = 0; i < 5; i++) await call(app, "add_product_to_cart", { productId: coffee.id });
      await call(app, "add_cart_payment", { payment: { method: "CASH", amount: 50000 } });
      const receipt = await call(app, "find_sale_detail", { id: await call(app, "checkout") });
      await call(app, "start_refund_mode", { parentSaleId: receipt.id });
      await call(app, "add_refund_item_to_cart", { saleItemId: receipt.items[0].id, quantity: 3 });
      await call(app, "add_sale_refund_payment_to_cart", { payment: { originalPaymentId: receipt.payments[0].id, amount: 30000 } });
      await call(app, "checkout");
      await cartUpdated();
      await waitEmpty();

      for (const size of SIZES) {
        await setSize(app, size);
        await go(app, "register");
        await waitEmpty();
        await waitSearchFocused(app, "when the register opens");

        // A typed code narrows the list; a scanner's Enter then puts its product into the cart
        // and empties the field for the next scan.
        await typeFocused(app, `${LONG_GOODS.ean}`);
        await waitFor(async () => (await shownText(app, sel("goods-row"))).length === 1, { timeoutMs: WAIT, what: "the typed code's product alone" });
        const row = (await shownText(app, sel("goods-row")))[0];
        assert.ok(row.includes(LONG_GOODS.name), `the whole name in ${row}`);
        assert.ok(nbsp(row).includes("1 234,50 Kč"), `Czech money in ${row}`);
        assert.equal((await call(app, "find_cart")).items.length, 0);
        await fits("products", size);
        await typeFocused(app, ENTER);
        await waitLines(1);
        await waitFor(
          async () => {
            const f = await searchFocus(app);
            return f.focused && f.value === "";
          },
          { timeoutMs: WAIT, what: "an empty product search after the scan" },
        );
        await addGoods(LONG_GOODS.name);
        await waitFor(async () => (await call(app, "find_cart")).items[0]?.quantity === 2, { timeoutMs: WAIT, what: "the scanned line raised by Přidat" });
        await waitSearchFocused(app, "after Přidat");
        // The next scan replaces the last one instead of running on from it.
        await typeFocused(app, `${LONG_GOODS.ean}`);
        assert.equal((await searchFocus(app)).value, LONG_GOODS.ean);

        await click(app, sel("add-manual-item-btn"));
        await waitFor(async () => (await focusedTestId(app)) === "manual-item-price-input", { timeoutMs: WAIT, what: "the price field" });
        await typeFocused(app, `10${ENTER}`, { clear: true });
        await waitLines(2);
        await waitSearchFocused(app, "after a free-text line");
        await openParked();
        await fits("parked-carts", size);
        await app.cmd("POST", "/actions", { actions: [{ type: "key", id: "kb", actions: [{ type: "keyDown", value: "\uE00C" }, { type: "keyUp", value: "\uE00C" }] }] });
        await waitSearchFocused(app, "after a dialog closed");
        await fits("cart", size);
        assert.ok((await lines())[0].includes(LONG_GOODS.name), (await lines())[0]);

        // The voucher pays 150 Kč; checked again it offers what is left of it, and no more.
        await view("Platby");
        await fits("payments-cash", size);
        await method("VOUCHER");
        await waitFor(async () => (await focusedTestId(app)) === "voucher-code-input", { timeoutMs: WAIT, what: "the code focused" });
        // Codes are printed in capitals; typed in lower case it is the same voucher.
        await typeFocused(app, `${code.toLowerCase()}${ENTER}`);
        await waitShows("voucher-balance", await kc(20000));
        await typeFocused(app, `150${ENTER}`, { clear: true });
        await waitShows("voucher-balance", await kc(5000));
        await waitFor(async () => (await app.execute(`return document.querySelector('${sel("voucher-amount-input")}').value;`)) === "50,00", {
          timeoutMs: WAIT,
          what: "the amount at what is left",
        });
        await click(app, sel("voucher-other-code-btn"));
        await type(app, sel("voucher-code-input"), `${code}${ENTER}`, { clear: true });
        await waitShows("voucher-balance", await kc(5000));
        await type(app, sel("voucher-amount-input"), `60${ENTER}`, { clear: true });
        await waitForText(app, sel("voucher-amount-form"), `Částka nesmí překročit ${await kc(5000)}`);
        assert.equal((await call(app, "find_cart")).payments.length, 1);
        await fits("payments-voucher", size);

        // Paid in full on the screen, but the back end's cart took one more line meanwhile:
        // the checkout's refusal is read beside its button and the preview stays.
        await method("CASH");
        await click(app, sel("cash-exact-btn"));
        await click(app, sel("cash-confirm-btn"));
        await waitShows("payments-remaining", await kc(0));
        await view("Košík");
        await call(app, "add_product_to_cart", { productId: coffee.id });
        await click(app, sel("finish-btn"));
        await element(app, sel("receipt-preview"), { contains: "NÁVRH" });
        await fits("finish", size);
        await click(app, sel("finish-confirm-btn"), { text: "Uzavřít a vytisknout" });
        const refusal = "Nelze dokončit prodej: Účtenka není plně uhrazena.";
        await waitForText(app, `${sel("finish-view")} ${sel("action-refusal")}`, refusal);
        await element(app, sel("receipt-preview"));
        assert.ok(logged().includes(`Error saving receipt: ${refusal}`));
        await fits("finish-refused", size);
        await click(app, sel("finish-back-btn"));
        await call(app, "clear_cart");
        await cartUpdated();
        await waitEmpty();

        // A free refund's views.
        await click(app, sel("start-refund-btn"));
        await waitForText(app, '[data-testid="breadcrumbs"]', "Vratka (volná)");
        await addGoods(LONG_GOODS.name);
        await waitLines(1);
        await fits("free-refund-cart", size);
        await view("Platby");
        await element(app, sel("refund-customer-first"));
        await fits("free-refund-customer-first", size);
        const customer = (await call(app, "search_customers", { query: null, cursor: null, limit: 1 })).items[0];
        await call(app, "set_cart_customer", { customerId: customer.id });
        await cartUpdated();
        await element(app, sel("cash-confirm-btn"), { text: "Potvrdit vydání hotovosti" });
        await fits("free-refund-payments", size);
        await call(app, "cancel_refund_mode");
        await cartUpdated();
        await waitEmpty();

        // A second refund of the receipt offers the 200 Kč that are left of its payment; a payout
        // the back end refuses is read in the dialog, which stays open.
        await call(app, "start_refund_mode", { parentSaleId: receipt.id });
        await cartUpdated();
        await click(app, sel("receipt-line-return-btn"));
        await waitShows("cart-item-qty", "2");
        await fits("sale-refund-cart", size);
        await view("Platby");
        await element(app, sel("receipt-payment-return-btn"), { text: `Vrátit ${await kc(20000)}` });
        await waitForText(app, sel("receipt-payment"), `Vráceno: ${await kc(30000)}`);
        await fits("sale-refund-payments", size);
        await click(app, sel("receipt-payment-return-btn"));
        await waitFor(async () => (await app.execute(`return document.querySelector('${sel("payout-amount-input")}')?.value;`)) === "200,00", {
          timeoutMs: WAIT,
          what: "the payout preset to what is left",
        });
        await fits("payout", size);
        // Over its maximum the field says the maximum, beside the greyed button.
        await type(app, sel("payout-amount-input"), "250", { clear: true });
        await waitFor(async () => nbsp((await fieldMessage(app, sel("payout-amount-input"))) ?? "") === nbsp(`Částka nesmí překročit ${await kc(20000)}`), {
          timeoutMs: WAIT,
          what: "the payout's maximum named",
        });
        assert.equal(await isDisabled(app, sel("payout-confirm-btn")), true);
        await type(app, sel("payout-amount-input"), "200", { clear: true });
        await waitFor(async () => (await fieldMessage(app, sel("payout-amount-input"))) === null, { timeoutMs: WAIT, what: "the payout within its maximum" });
        await call(app, "add_sale_refund_payment_to_cart", { payment: { originalPaymentId: receipt.payments[0].id, amount: 5000 } });
        await clickInModal(app, sel("payout-confirm-btn"));
        const over = "Částka překračuje zbývající zůstatek původní platby.";
        await waitForText(app, sel("payout-error"), over);
        assert.ok(logged().includes(`Chyba při vrácení platby: ${over}`));
        await app.cmd("POST", "/actions", { actions: [{ type: "key", id: "kb", actions: [{ type: "keyDown", value: "\uE00C" }, { type: "keyUp", value: "\uE00C" }] }] });
        await waitFor(async () => (await count(app, ".mantine-Modal-content")) === 0, { timeoutMs: WAIT, what: "the dialog gone" });
        await call(app, "cancel_refund_mode");
        await cartUpdated();
        await waitEmpty();
        await app.cmd("DELETE", "/actions");
      }

      // The date in the header, the Czech way.
      await waitForText(app, '[data-testid="header-clock"]', czechDate(new Date()));
    }),
  );

  test("at 1024×768 a Czech cashier: names found in any case, ten long lines and a long customer that fit, the scanner's field after every click, Czech refusals that go once the next try succeeds, Czech names of the controls", { timeout: 2 * STEP }, () =>
    withScreenshot(app, "register-czech-counter", async () => {
      const size = { width: 1024, height: 768 };
      await setSize(app, size);
      await freshRegister();
      await waitSearchFocused(app, "when the register opens");

      // A name opening on a Czech capital is found by its first word in any case.
      for (const typed of ["čaj", "ČAJ", "Čaj", "zELENÝ"]) {
        await typeFocused(app, typed, { clear: true });
        await waitFor(
          async () => {
            const rows = await shownText(app, sel("goods-row"));
            return rows.length === 1 && rows[0].includes(GOODS_B.name);
          },
          { timeoutMs: WAIT, what: `"${typed}" finding ${GOODS_B.name} alone` },
        );
      }
      await typeFocused(app, CTRL_A_BACKSPACE);

      // Ten lines of sixty-letter Czech names: at least eight of them in view without scrolling,
      // each name in at most two lines ending in an ellipsis, the whole name in its tooltip.
      const cakes = (await call(app, "search_products", { filter: { query: "Čokoládový dort", showArchived: null, sort: null }, cursor: null, limit: 20 })).items;
      const names = cakes.map((p) => p.name);
      assert.deepEqual(names, LONG_NAMES);
      for (const cake of cakes) await call(app, "add_product_to_cart", { productId: cake.id });
      await cartUpdated();
      await waitLines(10);
      const cart = await app.execute(`
        const viewport = document.querySelector('[data-testid="cart-panel"] .mantine-ScrollArea-viewport');
        const v = viewport.getBoundingClientRect();
        const rows = [...viewport.querySelectorAll('[data-testid="cart-item"]')].map((row) => row.getBoundingClientRect());
        const shown = rows.filter((r) => r.top >= v.top - 0.5 && r.bottom <= v.bottom + 0.5).length;
        const names = [...viewport.querySelectorAll('[data-testid="cart-item-name"]')].map((el) => {
          const style = getComputedStyle(el);
          return { title: el.getAttribute("title"), text: el.textContent, lines: el.getBoundingClientRect().height / parseFloat(style.lineHeight),
                   clamped: el.scrollHeight > el.clientHeight + 1, clamp: style.webkitLineClamp, overflow: style.textOverflow };
        });
        return { shown, scrollTop: viewport.scrollTop, names };`);
      assert.ok(cart.shown >= 8, `${cart.shown} of 10 lines in view`);
      assert.equal(cart.scrollTop, 0);
      assert.deepEqual(cart.names.map((n) => n.title), names);
      for (const n of cart.names) {
        assert.ok(n.lines <= 2.05, `${n.title} in ${n.lines} lines`);
        assert.equal(n.clamp, "2");
        assert.equal(n.text, n.title);
      }
      assert.ok(cart.names.some((n) => n.clamped), "a sixty-letter name is cut with an ellipsis");
      assert.deepEqual(await layoutFaults(app), []);
      await shot("1024x768-ten-long-lines");

      // +, − and the bin each hand the focus back to the product search, and a scan that follows
      // at once goes there whole.
      const firstLine = `${sel("cart-item")}:first-of-type`;
      await click(app, `${firstLine} ${sel("cart-item-qty-increase")}`);
      await waitSearchFocused(app, "after +");
      await waitFor(async () => (await shownText(app, sel("cart-item-qty")))[0] === "2", { timeoutMs: WAIT, what: "two pieces" });
      await click(app, `${firstLine} ${sel("cart-item-qty-decrease")}`);
      await typeFocused(app, LONG_GOODS.ean);
      await waitFor(async () => (await shownText(app, sel("cart-item-qty")))[0] === "1", { timeoutMs: WAIT, what: "one piece" });
      const afterMinus = await searchFocus(app);
      assert.ok(afterMinus.focused, "the search focused after −");
      assert.equal(afterMinus.value, LONG_GOODS.ean);
      await typeFocused(app, CTRL_A_BACKSPACE);
      await click(app, `${firstLine} ${sel("cart-item-qty-decrease")}`);
      await waitLines(9);
      await waitSearchFocused(app, "after the bin of a last piece");
      await click(app, `${firstLine} ${sel("cart-item-remove")}`);
      await waitLines(8);
      await waitSearchFocused(app, "after the bin");

      // A long customer chosen in the picker: two lines and an ellipsis on the header's button,
      // the whole name in its tooltip, and the focus back in the product search.
      const docs = await call(app, "get_legal_documents");
      const customer = { givenName: "Květoslava", familyName: "Nováková-Dvořáčková Šťastná z Horní Lhoty" };
      await call(app, "add_customer", { data: { ...customer, email: null, phone: null, legalDocumentId: docs[0].id } });
      await click(app, sel("open-customer-picker-btn"));
      await element(app, sel("customer-picker-modal"));
      await modalSettled(app);
      assert.equal(await app.execute(`return document.querySelector(".mantine-Modal-close")?.getAttribute("aria-label");`), "Zavřít");
      await typeFocused(app, "dvořáčková");
      await clickIn(app, sel("customer-row"), "Dvořáčková", sel("customer-choose-btn"));
      await waitFor(async () => (await count(app, ".mantine-Modal-content")) === 0, { timeoutMs: WAIT, what: "the picker gone" });
      const fullName = `${customer.givenName} ${customer.familyName}`;
      await waitShows("cart-customer-name", fullName);
      await waitSearchFocused(app, "after the customer picker");
      const header = await app.execute(`
        const el = document.querySelector('${sel("cart-customer-name")}');
        const style = getComputedStyle(el);
        return { lines: el.getBoundingClientRect().height / parseFloat(style.lineHeight), clamped: el.scrollHeight > el.clientHeight + 1,
                 title: document.querySelector('${sel("open-customer-picker-btn")}').getAttribute("title"), text: el.textContent };`);
      assert.ok(header.lines <= 2.05, `the customer in ${header.lines} lines`);
      assert.equal(header.title, fullName);
      assert.equal(header.text, fullName);
      assert.deepEqual(await layoutFaults(app), []);
      await shot("1024x768-long-customer");

      // No control of the register is named in English.
      const english = await app.execute(`return [...document.querySelectorAll("[aria-label]")].map((el) => el.getAttribute("aria-label"))
        .filter((label) => /toggle|close|scroll|resize|actions|remove|add|clear/i.test(label));`);
      assert.deepEqual(english, []);

      // A take-over refused because one's own cart holds a payment says what to do first, beside
      // the header; once the payment is gone the next take-over goes through and the refusal goes.
      await call(app, "clear_cart");
      await call(app, "add_product_to_cart", { productId: (await call(app, "search_products", { filter: { query: GOODS_B.name, showArchived: null, sort: null }, cursor: null, limit: 1 })).items[0].id });
      await call(app, "park_active_cart");
      const coffee = (await call(app, "search_products", { filter: { query: GOODS_A.name, showArchived: null, sort: null }, cursor: null, limit: 1 })).items[0];
      await call(app, "add_product_to_cart", { productId: coffee.id });
      await call(app, "add_cart_payment", { payment: { method: "CASH", amount: GOODS_A.price } });
      await call(app, "remove_cart_item", { itemId: (await call(app, "find_cart")).items[0].id });
      await cartUpdated();
      await waitEmpty();
      await openParked();
      await clickInModal(app, sel("take-over-cart-btn"));
      const refused = "Ve vašem košíku je platba. Než převezmete jiný košík, platbu ve svém košíku odeberte nebo dokončete.";
      await waitForText(app, `${sel("cart-panel")} ${sel("action-refusal")}`, refused);
      assert.ok(!(await app.execute("return document.body.innerText;")).includes("FOREIGN KEY"));
      await call(app, "remove_cart_payment", { paymentId: (await call(app, "find_cart")).payments[0].paymentId });
      await cartUpdated();
      await openParked();
      await clickInModal(app, sel("take-over-cart-btn"));
      await waitLines(1);
      assert.equal(await count(app, sel("action-refusal")), 0);
      await waitSearchFocused(app, "after the parked carts' dialog");
      // A payment is recorded in the payments view, which has no product search; back in the
      // cart the scanner's field has the focus again.
      await payCashExactly();
      await waitSearchFocused(app, "after a payment was recorded");

      // The login's PIN field names its eye in Czech.
      await logOut(app);
      await click(app, '[data-testid="user-card"]', { contains: SECOND.name });
      await element(app, sel("pin-input"));
      const eye = await app.execute(`return [...document.querySelectorAll(".mantine-PasswordInput-visibilityToggle")].map((b) => b.getAttribute("aria-label"));`);
      assert.deepEqual(eye, ["Zobrazit nebo skrýt PIN"]);
      await type(app, sel("pin-input"), SECOND.pin);
      await click(app, sel("submit-login-btn"));
      await waitFor(async () => (await path(app)) === "/", { timeoutMs: WAIT, what: "the home dashboard after login" });
      await call(app, "clear_cart");
    }),
  );

  test("without printer ids the sale is still saved and the failure logged", { timeout: STEP }, () =>
    withScreenshot(app, "register-no-printer", async () => {
      await freshRegister();
      await switchUser(app, MANAGER);
      await call(app, "update_printer_settings", { data: { receiptWidthChars: 42, printerVid: null, printerPid: null } });
      await go(app, "register");
      await element(app, sel("product-panel"));
      const before = (await lastSale()).id;
      await addGoods(GOODS_B.name);
      await waitLines(1);
      await payCashExactly();
      await finish("Uzavřít a vytisknout");
      const sale = await lastSale();
      assert.notEqual(sale.id, before);
      assert.equal(sale.totalAmount, 4950);
      const printed = await app.invoke("print_receipt", { saleId: sale.id });
      assert.equal(printed.ok, false);
      const log = readFileSync(app.logFile, "utf8");
      assert.ok(log.includes(`Error printing: ${printed.error}`), log.slice(-2000));
    }),
  );
});

// A window started in the C locale reports no language at all; the register is Czech all the same.
describe("register under LANG=C.UTF-8", { timeout: 10 * 60_000 }, () => {
  const app = shopForSuite({ prefix: "talmeno-register-c-", env: { LANG: "C.UTF-8", LC_ALL: "C.UTF-8", LANGUAGE: "" } }).app;

  test("money and dates read 1 234,50 Kč and day. month. year", { timeout: STEP }, () =>
    withScreenshot(app, "register-c-locale", async () => {
      const shop = await setUpShop(app, MANAGER);
      await call(app, "authenticate_user", { id: shop.manager.id, pin: MANAGER.pin });
      const g = LONG_GOODS;
      await call(app, "add_goods", {
        data: { name: g.name, priceGross: g.price, taxId: shop.taxes[21].id, categoryId: null, priority: null, plu: null, sku: null, ean: g.ean },
      });
      await logIn(app, MANAGER);
      await call(app, "open_closure", {
        data: { openedAt: new Date().toISOString(), openedBy: shop.manager.id, fiscalPeriodId: shop.period.id, startingCash: 0 },
      });
      await go(app, "register");
      await waitForText(app, sel("goods-row"), g.name);
      assert.ok(nbsp((await shownText(app, sel("goods-row")))[0]).includes("1 234,50 Kč"));
      await addListed(app, g.name);
      await waitShowsOn(app, "cart-total", "1 234,50 Kč");
      await waitForText(app, '[data-testid="header-clock"]', czechDate(new Date()));
    }),
  );
});
