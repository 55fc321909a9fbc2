// The counter's input as scanners and people deliver it, in the real window at 1024×768: a burst
// of codes (also into a cart replaced behind the screen), a scan with the payments view open,
// digits that stand in a name, fast presses of "+", the page's language, the focus seen and handed
// back, the largest scale, and a shop's own category colour and a hovered button read by axe-core.
import assert from "node:assert/strict";
import { join } from "node:path";
import { before, describe, test } from "node:test";
import {
  call,
  click,
  clickIn,
  clickInModal,
  clickTile,
  count,
  element,
  ELEMENT_KEY,
  ENTER,
  go,
  logIn,
  modalSettled,
  pageMoney,
  path,
  STEP,
  typeFocused,
  value,
  WAIT,
  waitForText,
} from "./lib/backoffice.mjs";
import { assertAccessible } from "./lib/axe.mjs";
import { APP_ID, waitFor, withScreenshot } from "./lib/harness.mjs";
import { sqlite } from "./lib/sqlite.mjs";
import { shopForSuite } from "./lib/shop_fixture.mjs";
import { SHIFT_TAB, TAB } from "./lib/keyboard.mjs";
import {
  cartLines,
  cartView,
  focusMark,
  inView,
  layoutFaults,
  payCashExactly,
  pointAndPress,
  scanBurst,
  sel,
  waitEmptyCart,
  waitLines,
  waitShows,
} from "./lib/register_page.mjs";

const MANAGER = { name: "Vedoucí Květinářství", pin: "1357" };
// Scanned in an order that is neither the catalogue's nor the alphabet's.
const GOODS = [
  { name: "Růže červená", price: 6900, ean: "8594001110028" },
  { name: "Tulipán žlutý", price: 3500, ean: "8594001110035" },
  { name: "Gerbera", price: 4500, ean: "8594001110042" },
  { name: "Karafiát", price: 3900, ean: "8594001110059" },
  { name: "Chryzantéma", price: 5900, ean: "8594001110066" },
];
const CALENDAR = { name: "Kalendář 2024 s květinami", price: 19900 };
const UNKNOWN = "8594009999990";
const SHOP_ORANGE = "#e8590c";
// What the Czech layout types on the digit row, 0 to 9.
const CZECH_DIGIT_ROW = "é+ěščřžýáí";
const ESCAPE = "\uE00C";

describe("register input", { timeout: 20 * 60_000 }, () => {
  const fixture = shopForSuite({
    prefix: "talmeno-register-input-",
    env: { LANG: "cs_CZ.UTF-8", LC_ALL: "cs_CZ.UTF-8" },
    size: { width: 1024, height: 768 },
    manager: MANAGER,
    shift: { startingCash: 100000 },
  });
  const app = fixture.app;

  const lineNames = async () => (await call(app, "find_cart")).items.map((line) => line.name);
  const quantities = async () => Object.fromEntries((await call(app, "find_cart")).items.map((line) => [line.name, line.quantity]));
  const shownNames = async () => (await cartLines(app)).map((l) => GOODS.find((g) => l.startsWith(g.name))?.name ?? l);
  const waitNames = (names, what) =>
    waitFor(async () => JSON.stringify(await shownNames()) === JSON.stringify(names), { timeoutMs: WAIT, what });
  const focusSearch = () => click(app, sel("product-search-input"));
  const cartUpdated = () => app.execute(`window.dispatchEvent(new Event("cart-updated"));`);

  before(
    async () => {
      const category = await call(app, "add_category", { data: { name: "Sezónní", color: SHOP_ORANGE } });
      for (const g of GOODS)
        await call(app, "add_goods", {
          data: { name: g.name, priceGross: g.price, taxId: fixture.taxes[21].id, categoryId: category.id, priority: null, plu: null, sku: null, ean: g.ean },
        });
      await call(app, "add_goods", {
        data: { name: CALENDAR.name, priceGross: CALENDAR.price, taxId: fixture.taxes[21].id, categoryId: null, priority: null, plu: null, sku: null, ean: null },
      });
    },
    { timeout: STEP },
  );

  test("the page says it is Czech and the tile focused after the login shows it", { timeout: STEP }, () =>
    withScreenshot(app, "input-language-focus", async () => {
      assert.equal(await app.execute("return document.documentElement.lang;"), "cs");
      await logIn(app, MANAGER);
      const mark = await waitFor(
        async () => {
          const m = await focusMark(app);
          return m.element !== null ? m : undefined;
        },
        { timeoutMs: WAIT, what: "a tile focused after the login" },
      );
      assert.equal(mark.element, "dashboard-card");
      assert.match(mark.text, /^Pokladna/);
      assert.ok(mark.marked, `the focused tile shows a focus mark: ${JSON.stringify(mark)}`);
    }),
  );

  test("five codes with no pause give five lines in order, also into a cart replaced behind the screen", { timeout: STEP }, () =>
    withScreenshot(app, "input-burst", async () => {
      const order = [GOODS[2], GOODS[0], GOODS[4], GOODS[1], GOODS[3]];
      await go(app, "register");
      await waitEmptyCart(app);
      await focusSearch();
      await scanBurst(app, ...order.map((g) => g.ean));
      await waitNames(order.map((g) => g.name), "five lines in the order scanned");
      assert.deepEqual(await lineNames(), order.map((g) => g.name));
      assert.deepEqual(Object.values(await quantities()), [1, 1, 1, 1, 1]);
      assert.equal(await value(app, sel("product-search-input")), "");

      // Emptied outside the screen: the burst's first code makes a new cart, and the screen is
      // rebuilt for it while the next codes come.
      const before = (await call(app, "find_cart")).id;
      await call(app, "clear_cart");
      const again = [GOODS[4], GOODS[3], GOODS[2], GOODS[1], GOODS[0]];
      await scanBurst(app, ...again.map((g) => g.ean));
      await waitNames(again.map((g) => g.name), "five lines in order in the new cart");
      const cart = await call(app, "find_cart");
      assert.notEqual(cart.id, before, "the burst went into a new cart");
      assert.deepEqual(cart.items.map((i) => [i.name, i.quantity]), again.map((g) => [g.name, 1]));
      assert.equal(await count(app, sel("scan-refusal")), 0);

      // A burst with a wrong code in its middle: the others go in, and the wrong one is named
      // on the screen until the next action.
      await scanBurst(app, GOODS[0].ean, UNKNOWN, GOODS[1].ean);
      await waitFor(async () => (await quantities())[GOODS[1].name] === 2, { timeoutMs: WAIT, what: "the codes around the wrong one" });
      assert.equal((await quantities())[GOODS[0].name], 2);
      await waitForText(app, sel("scan-refusal"), `Kód ${UNKNOWN} nepatří žádnému produktu.`);
      await click(app, sel("product-search-input"));
      await waitFor(async () => (await count(app, sel("scan-refusal"))) === 0, { timeoutMs: WAIT, what: "the refusal gone at the next action" });
      assert.deepEqual(await layoutFaults(app), []);
    }),
  );

  test("a scan with the payments view open goes to the product search and adds its product", { timeout: STEP }, () =>
    withScreenshot(app, "input-scan-payments", async () => {
      const had = (await quantities())[GOODS[2].name];
      await cartView(app, "Platby");
      await click(app, sel("payment-method-CASH"));
      assert.equal(await app.execute("return document.activeElement?.dataset.testid;"), "payment-method-CASH");
      await scanBurst(app, GOODS[2].ean);
      await waitFor(async () => (await quantities())[GOODS[2].name] === had + 1, { timeoutMs: WAIT, what: "the scanned product added" });
      await element(app, sel("product-panel"));
      await waitFor(async () => (await app.execute("return document.activeElement?.dataset.testid;")) === "product-search-input", {
        timeoutMs: WAIT,
        what: "the product search focused for the next scan",
      });

      // A wrong code from there is named.
      await cartView(app, "Platby");
      await click(app, sel("payment-method-CASH"));
      await scanBurst(app, UNKNOWN);
      await waitForText(app, sel("scan-refusal"), `Kód ${UNKNOWN} nepatří žádnému produktu.`);
    }),
  );

  test("digits standing in a name list its products, the text kept", { timeout: STEP }, () =>
    withScreenshot(app, "input-name-digits", async () => {
      await focusSearch();
      await typeFocused(app, `2024${ENTER}`, { clear: true });
      // The whole catalogue lists the calendar too: wait for the list that the digits searched.
      await waitFor(
        async () => (await value(app, sel("product-search-input"))) === "2024" && (await count(app, sel("goods-row"))) === 1,
        { timeoutMs: WAIT, what: "the products named with 2024 listed" },
      );
      await waitForText(app, sel("goods-row"), CALENDAR.name);
      assert.equal(await value(app, sel("product-search-input")), "2024");
      assert.equal(await count(app, sel("scan-refusal")), 0);
      assert.equal((await call(app, "find_cart")).items.some((i) => i.name === CALENDAR.name), false);

      // A tap into the kept text and a scan: the code is read alone and its product goes in.
      const had = (await quantities())[GOODS[1].name] ?? 0;
      await focusSearch();
      await scanBurst(app, GOODS[1].ean);
      await waitFor(async () => (await quantities())[GOODS[1].name] === had + 1, { timeoutMs: WAIT, what: "the scanned product added after the kept text" });
      assert.equal(await count(app, sel("scan-refusal")), 0);
    }),
  );

  test("six fast presses of + make a quantity of 1 into 7", { timeout: STEP }, () =>
    withScreenshot(app, "input-presses", async () => {
      await call(app, "clear_cart");
      await cartUpdated();
      await waitEmptyCart(app);
      await focusSearch();
      await scanBurst(app, GOODS[3].ean);
      await waitLines(app, 1);
      await waitShows(app, "cart-item-qty", "1");
      await pointAndPress(app, sel("cart-item-qty-increase"), 6);
      await waitFor(async () => (await quantities())[GOODS[3].name] === 7, { timeoutMs: WAIT, what: "quantity 7 in the cart" });
      await waitShows(app, "cart-item-qty", "7");
      await app.cmd("DELETE", "/actions");
    }),
  );

  test("the customer picker over the hovered customer button is readable", { timeout: STEP }, () =>
    withScreenshot(app, "input-picker-hover", async () => {
      const docs = await call(app, "get_legal_documents");
      const customer = await call(app, "add_customer", {
        data: { givenName: "Jana", familyName: "Květná", email: null, phone: "+420777123456", legalDocumentId: docs[0].id },
      });
      await call(app, "set_cart_customer", { customerId: customer.id });
      await cartUpdated();
      await waitForText(app, sel("cart-customer-name"), "Jana Květná");
      // Hovered and tapped: on a touch register the hover stays behind the picker.
      await pointAndPress(app, sel("open-customer-picker-btn"), 1);
      await element(app, sel("customer-picker-modal"));
      await waitForText(app, sel("customer-row"), "Květná");
      await assertAccessible(app, "the customer picker over the hovered button");
      await app.cmd("DELETE", "/actions");
      await clickInModal(app, ".mantine-Modal-close");
      await waitFor(async () => (await count(app, sel("customer-picker-modal"))) === 0, { timeoutMs: WAIT, what: "the picker closed" });
    }),
  );

  test("a category in the shop's own colour is readable on the catalogue's screens", { timeout: STEP }, () =>
    withScreenshot(app, "input-shop-colour", async () => {
      // go() checks each screen it opens with axe-core.
      await go(app, "catalog/products");
      await waitForText(app, sel("product-row"), GOODS[0].name);
      await assertAccessible(app, "the product list with a category in #e8590c");
      await go(app, "catalog/categories");
      await waitForText(app, sel("category-color-badge"), SHOP_ORANGE);
      await assertAccessible(app, "the categories with one in #e8590c");
    }),
  );

  test("the largest scale fits 1024×768 with the pay button in view, and the receipt preview takes the focus", { timeout: STEP }, () =>
    withScreenshot(app, "input-largest-scale", async () => {
      await app.execute(`localStorage.setItem("pos-ui-settings", JSON.stringify({ state: { scale: 1.5 }, version: 0 }));`);
      try {
        await go(app, "register");
        await waitLines(app, 1);
        assert.deepEqual(await layoutFaults(app), [], "the cart view at 150 %");
        await cartView(app, "Platby");
        await element(app, sel("cash-confirm-btn"));
        assert.deepEqual(await layoutFaults(app), [], "the payments view at 150 %");
        assert.equal(await inView(app, sel("cash-confirm-btn")), true, "the cash confirmation in view at 150 %");
        await cartView(app, "Košík");
        await payCashExactly(app, await pageMoney(app, 0));
        assert.equal(await inView(app, sel("finish-btn")), true, "the closing button in view at 150 %");
        await click(app, sel("finish-btn"));
        await element(app, sel("receipt-preview"), { contains: "NÁVRH" });
        assert.deepEqual(await layoutFaults(app), [], "the finish view at 150 %");
        assert.equal(await inView(app, sel("finish-confirm-btn")), true, "the closing button of the finish view in view at 150 %");
        // From the closing button back over "Zpět" to the preview.
        await waitFor(async () => (await app.execute("return document.activeElement?.dataset.testid;")) === "finish-confirm-btn", {
          timeoutMs: WAIT,
          what: "the closing button focused",
        });
        await typeFocused(app, SHIFT_TAB);
        await typeFocused(app, SHIFT_TAB);
        const mark = await focusMark(app);
        assert.equal(mark.element, "receipt-preview");
        assert.ok(mark.marked, `the preview shows its focus: ${JSON.stringify(mark)}`);
        await click(app, sel("finish-back-btn"));
      } finally {
        await app.execute(`localStorage.removeItem("pos-ui-settings");`);
      }
    }),
  );

  test("a refund against a receipt names a scanned code; after its payout dialog closes, the focus is where the person was", { timeout: STEP }, () =>
    withScreenshot(app, "input-payout-focus", async () => {
      // A sale of the cart paid in cash, then its refund.
      await call(app, "checkout");
      const sale = (
        await call(app, "search_sales", { filter: { query: null, dateFrom: null, dateTo: null, cashier: null, customer: null }, cursor: null, limit: 1 })
      ).items[0];
      await call(app, "start_refund_mode", { parentSaleId: sale.id });
      await go(app, "register");
      await click(app, sel("receipt-line-return-btn"));
      await waitLines(app, 1);
      // A refund against a receipt takes only the receipt's lines: a code scanned there is named, not added.
      await scanBurst(app, GOODS[0].ean);
      await waitForText(app, sel("scan-refusal"), `Kód ${GOODS[0].ean} nelze přidat: vratka k dokladu vrací jen položky původní účtenky.`);
      assert.equal((await call(app, "find_cart")).items.length, 1);
      await cartView(app, "Platby");
      await click(app, sel("receipt-payment-return-btn"));
      await element(app, sel("payout-amount-input"));
      await clickInModal(app, sel("payout-confirm-btn"));
      await waitFor(async () => (await count(app, ".mantine-Modal-content")) === 0, { timeoutMs: WAIT, what: "the payout dialog closed" });
      const mark = await waitFor(
        async () => {
          const m = await focusMark(app);
          return m.element !== null ? m : undefined;
        },
        { timeoutMs: WAIT, what: "the focus back on the payments view, not on the page" },
      );
      assert.ok(mark.marked, `the focus shows where it is: ${JSON.stringify(mark)}`);
      // The refund's views switched: neither leaves the focus to the page.
      for (const label of ["Košík", "Platby", "Košík"]) {
        await cartView(app, label);
        await waitFor(async () => (await focusMark(app)).element !== null, { timeoutMs: WAIT, what: `the focus on the ${label} view, not on the page` });
      }
      // The payout again, confirmed by Enter in its amount field.
      await call(app, "remove_cart_payment", { paymentId: (await call(app, "find_cart")).payments[0].paymentId });
      await cartUpdated();
      await cartView(app, "Platby");
      await click(app, sel("receipt-payment-return-btn"));
      await element(app, sel("payout-amount-input"));
      await modalSettled(app);
      await click(app, sel("payout-amount-input"));
      await typeFocused(app, ENTER);
      await waitFor(async () => (await count(app, ".mantine-Modal-content")) === 0, { timeoutMs: WAIT, what: "the payout dialog closed by Enter" });
      await waitFor(async () => (await call(app, "find_cart")).payments.length === 1, { timeoutMs: WAIT, what: "the payout recorded" });
      await waitFor(async () => (await focusMark(app)).element !== null, { timeoutMs: WAIT, what: "the focus after the payout by Enter, not on the page" });
      await call(app, "cancel_refund_mode").catch(() => undefined);
    }),
  );

  test("a scanner on the Czech layout: the digit row's key codes and its letters give the code", { timeout: STEP }, () =>
    withScreenshot(app, "input-czech-layout", async () => {
      const czech = (code) => [...code].map((d) => CZECH_DIGIT_ROW[Number(d)]).join("");
      await go(app, "register");
      await focusSearch();
      // The keys as the web view reports them: the layout's letter, the key's place on the row.
      const had = (await quantities())[GOODS[4].name] ?? 0;
      await app.execute(
        `const el = document.activeElement;
         for (const [key, code] of arguments[0]) {
           el.dispatchEvent(new KeyboardEvent("keydown", { key, code, bubbles: true, cancelable: true }));
           el.dispatchEvent(new KeyboardEvent("keyup", { key, code, bubbles: true }));
         }`,
        [...[...GOODS[4].ean].map((d) => [CZECH_DIGIT_ROW[Number(d)], `Digit${d}`]), ["Enter", "Enter"]],
      );
      await waitFor(async () => (await quantities())[GOODS[4].name] === had + 1, { timeoutMs: WAIT, what: "the product of the key codes added" });
      // Typed into the field as the Czech layout makes it: "áříčé…".
      const before = (await quantities())[GOODS[0].name] ?? 0;
      await focusSearch();
      await scanBurst(app, czech(GOODS[0].ean));
      await waitFor(async () => (await quantities())[GOODS[0].name] === before + 1, { timeoutMs: WAIT, what: "the product of the Czech letters added" });
      assert.equal(await count(app, sel("scan-refusal")), 0);
      assert.equal(await value(app, sel("product-search-input")), "");
    }),
  );

  test("at 1024×768 the notices fold into one line: the total, what is due and the buttons stay in the window at every scale", { timeout: STEP }, () =>
    withScreenshot(app, "input-notices-fit", async () => {
      const db = join(app.dirs.dataHome, APP_ID, "pos.db");
      await call(app, "clear_cart");
      const product = (await call(app, "find_products_by_code", { code: GOODS[2].ean }))[0];
      await call(app, "add_product_to_cart", { productId: product.id });
      const cart = (await call(app, "find_cart")).id;
      sqlite(
        db,
        `INSERT INTO numbering_notice (id, reason, backup_until, trail_from, noted_at) VALUES (1, 'TRAIL_UNREADABLE', NULL, NULL, '2026-12-18T08:00:00.000Z');
         INSERT INTO card_attempts (id, kind, cart_id, user_id, amount, idempotency_key, metadata, created_at, state, external_id, unrecorded)
           VALUES ('0193f000-0000-7000-8000-00000000a001', 'PAYMENT', '${cart}', NULL, 4990, 'k-a001', '{}', '2026-12-18T08:01:00.000Z', 'DONE', 'tr_fitTaken', 'TAKEN'),
                  ('0193f000-0000-7000-8000-00000000a002', 'PAYMENT', '${cart}', NULL, 12990, 'k-a002', '{}', '2026-12-18T08:02:00.000Z', 'DONE', 'tr_fitOpen', 'OPEN');`,
      );
      const pageScroll = () => app.execute("return document.documentElement.scrollHeight - document.documentElement.clientHeight;");
      const inWindow = async (where) => {
        for (const id of ["cart-total", "cart-remaining", "finish-btn"]) assert.equal(await inView(app, sel(id)), true, `${id} in the window (${where})`);
        assert.equal(await pageScroll(), 0, `no page scroll (${where})`);
      };
      try {
        for (const scale of [1, 1.5]) {
          await app.execute(`localStorage.setItem("pos-ui-settings", JSON.stringify({ state: { scale: ${scale} }, version: 0 }));`);
          await go(app, "register");
          await waitForText(app, sel("register-notices-more"), "+2");
          await waitForText(app, sel("register-numbering-notice"), "Pokladna teď nevystaví žádný doklad");
          // Still to pay: the cash panel whole.
          await cartView(app, "Platby");
          await element(app, sel("cash-confirm-btn"));
          for (const id of ["cash-received-input", "cash-returned-input", "cash-confirm-btn", "open-drawer-btn", "payments-remaining"])
            assert.equal(await inView(app, sel(id)), true, `${id} in the window, the payments view at ${scale}`);
          assert.equal(await pageScroll(), 0, `no page scroll, the payments view at ${scale}`);
          assert.deepEqual(await layoutFaults(app), [], `the payments view at ${scale}`);
          await cartView(app, "Košík");
          // Paid: the closing button with the total and what is due.
          await call(app, "add_cart_payment", { payment: { method: "CASH", amount: GOODS[2].price } });
          await cartUpdated();
          await element(app, sel("finish-btn"));
          await inWindow(`the cart view at ${scale}`);
          assert.deepEqual(await layoutFaults(app), [], `the cart view at ${scale}`);
          await call(app, "remove_cart_payment", { paymentId: (await call(app, "find_cart")).payments[0].paymentId });
          await cartUpdated();
        }
        await call(app, "add_cart_payment", { payment: { method: "CASH", amount: GOODS[2].price } });
        await cartUpdated();
        await element(app, sel("finish-btn"));
        // Opened, the line shows every notice in full over the screen, which moves nothing.
        const totalAt = await app.execute(`return document.querySelector('${sel("cart-total")}').getBoundingClientRect().top;`);
        await click(app, sel("register-notices-open"));
        await element(app, sel("register-notices-list"), { contains: "tr_fitOpen" });
        await element(app, sel("register-notices-list"), { contains: "tr_fitTaken" });
        await element(app, sel("register-notices-list"), { contains: "Pokladna teď nevystaví žádný doklad" });
        assert.equal(await app.execute(`return document.querySelector('${sel("cart-total")}').getBoundingClientRect().top;`), totalAt);
        await assertAccessible(app, "the register's notices opened, card money no document holds among them");
        await typeFocused(app, ESCAPE);
        await waitFor(async () => (await count(app, sel("register-notices-list"))) === 0, { timeoutMs: WAIT, what: "the notices closed" });
        assert.equal(await app.execute("return document.activeElement?.dataset.testid;"), "register-notices-open");
        await assertAccessible(app, "the register with its notices' line");
        // One notice: the line names it, nothing to count.
        sqlite(db, "DELETE FROM numbering_notice; DELETE FROM card_attempts WHERE id LIKE '0193f000-%a002';");
        await go(app, "register");
        await waitFor(async () => (await count(app, sel("register-notices-more"))) === 0, { timeoutMs: WAIT, what: "one notice left" });
        await element(app, sel("unrecorded-card-money-item"), { contains: "tr_fitTaken" });
        await inWindow("one notice at 150 %");
      } finally {
        sqlite(db, "DELETE FROM numbering_notice; DELETE FROM card_attempts WHERE id LIKE '0193f000-%';");
        await app.execute(`localStorage.removeItem("pos-ui-settings");`);
        await call(app, "clear_cart");
      }
      await go(app, "register");
      await waitFor(async () => (await count(app, sel("register-notices"))) === 0, { timeoutMs: WAIT, what: "the notices gone" });
    }),
  );

  test("620 and one press record the cash; a scan with \"Odebrání platby\" open presses none of its buttons", { timeout: STEP }, () =>
    withScreenshot(app, "input-one-press", async () => {
      await call(app, "clear_cart");
      await cartUpdated();
      await waitEmptyCart(app);
      await focusSearch();
      await scanBurst(app, GOODS[0].ean);
      await waitLines(app, 1);
      await cartView(app, "Platby");
      await click(app, sel("cash-received-input"));
      await typeFocused(app, "620", { clear: true });
      await waitForText(app, sel("cash-recorded"), "vrátit zákazníkovi");
      await click(app, sel("cash-confirm-btn"));
      await waitFor(async () => (await call(app, "find_cart")).payments.length === 1, { timeoutMs: WAIT, what: "the cash recorded by one press" });
      assert.deepEqual((await call(app, "find_cart")).payments.map((p) => [p.method, p.amount]), [["CASH", GOODS[0].price]]);

      // The removal's dialog open, its red button focused, and a scan.
      await click(app, sel("payment-remove-btn"));
      await element(app, sel("payment-removal-modal"));
      await modalSettled(app);
      await app.execute(`document.querySelector('${sel("payment-removal-confirm-btn")}').focus();`);
      await scanBurst(app, GOODS[1].ean);
      assert.equal(await count(app, sel("payment-removal-modal")), 1, "the dialog still open");
      assert.equal((await call(app, "find_cart")).payments.length, 1, "the payment still there");
      await clickInModal(app, `${sel("payment-removal-modal")} button`, { text: "Zrušit" });
      // The code goes in once the dialog is closed.
      await waitFor(async () => (await quantities())[GOODS[1].name] === 1, { timeoutMs: WAIT, what: "the scanned product added after the dialog" });
      assert.deepEqual((await call(app, "find_cart")).payments.map((p) => [p.method, p.amount]), [["CASH", GOODS[0].price]]);
      await waitFor(async () => (await app.execute("return document.activeElement?.dataset.testid;")) === "product-search-input", {
        timeoutMs: WAIT,
        what: "the search focused after the dialog",
      });
    }),
  );

  // The keys of a scanner (each code and Enter, no pause) sent right after a tap on `css`, in one
  // go: the scan lands while the page is still answering the tap.
  const tapThenScan = async (css, code) => {
    const id = await element(app, css);
    const pointer = [{ type: "pointerMove", origin: { [ELEMENT_KEY]: id }, x: 0, y: 0 }, { type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 }];
    const keys = pointer.map(() => ({ type: "pause" }));
    for (const c of `${code}${ENTER}`) keys.push({ type: "keyDown", value: c }, { type: "keyUp", value: c });
    while (pointer.length < keys.length) pointer.push({ type: "pause" });
    await app.cmd("POST", "/actions", {
      actions: [
        { type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions: pointer },
        { type: "key", id: "scanner", actions: keys },
      ],
    });
    await app.cmd("DELETE", "/actions");
  };
  const onPage = () => app.execute("return document.activeElement === null || document.activeElement === document.body;");
  const waitOffPage = (what) => waitFor(async () => !(await onPage()), { timeoutMs: WAIT, what: `the focus ${what}, not on the page` });

  test("a scan on the heels of the tap that opens a dialog waits for it and is added once; a scan into the free-text price leaves the price as it was", { timeout: STEP }, () =>
    withScreenshot(app, "input-scan-heels", async () => {
      await call(app, "clear_cart");
      const product = (await call(app, "find_products_by_code", { code: GOODS[0].ean }))[0];
      await call(app, "add_product_to_cart", { productId: product.id });
      await call(app, "add_cart_payment", { payment: { method: "CASH", amount: 1000 } });
      await go(app, "register");
      await waitLines(app, 1);
      await cartView(app, "Platby");
      await tapThenScan(sel("payment-remove-btn"), GOODS[1].ean);
      await element(app, sel("payment-removal-modal"));
      await modalSettled(app);
      assert.equal((await call(app, "find_cart")).payments.length, 1, "no button of the dialog pressed by the scan");
      assert.equal((await quantities())[GOODS[1].name], undefined, "the code waits for the dialog");
      await clickInModal(app, `${sel("payment-removal-modal")} button`, { text: "Zrušit" });
      await waitFor(async () => (await quantities())[GOODS[1].name] === 1, { timeoutMs: WAIT, what: "the code scanned on the tap's heels added" });
      assert.equal((await call(app, "find_cart")).payments.length, 1);

      // The free-text line's price field focused, a scanner on the Czech layout.
      const czech = (code) => [...code].map((d) => CZECH_DIGIT_ROW[Number(d)]).join("");
      await click(app, sel("add-manual-item-btn"));
      await element(app, sel("manual-item-price-input"));
      await modalSettled(app);
      await click(app, sel("manual-item-price-input"));
      const price = await value(app, sel("manual-item-price-input"));
      await scanBurst(app, czech(GOODS[2].ean));
      await waitFor(async () => (await value(app, sel("manual-item-price-input"))) === price, { timeoutMs: WAIT, what: "the price as it was" });
      assert.equal(await count(app, sel("manual-item-form")), 1, "the dialog still open, its form not sent");
      assert.equal((await call(app, "find_cart")).items.length, 2, "no free-text line");
      await clickInModal(app, `${sel("manual-item-form")} button`, { text: "Zavřít" });
      await waitFor(async () => (await quantities())[GOODS[2].name] === 1, { timeoutMs: WAIT, what: "the code kept for the register added" });
      assert.deepEqual((await call(app, "find_cart")).items.map((i) => i.itemType), ["PRODUCT", "PRODUCT", "PRODUCT"]);
    }),
  );

  test("a word typed at 50 ms a key beside a busy loop is kept whole", { timeout: STEP }, () =>
    withScreenshot(app, "input-typed-loaded", async () => {
      await go(app, "register");
      await focusSearch();
      await scanBurst(app, GOODS[3].ean);
      await waitFor(async () => (await value(app, sel("product-search-input"))) === "", { timeoutMs: WAIT, what: "the emptied search" });
      // The page busy 150 ms in every 160: the keys reach it bunched after each busy stretch.
      await app.execute("window.__busy = setInterval(() => { const t = performance.now(); while (performance.now() - t < 150); }, 160);");
      try {
        const keys = [];
        for (const c of "karafiát") keys.push({ type: "keyDown", value: c }, { type: "keyUp", value: c }, { type: "pause", duration: 50 });
        await app.cmd("POST", "/actions", { actions: [{ type: "key", id: "person", actions: keys }] });
        await app.cmd("DELETE", "/actions");
      } finally {
        await app.execute("clearInterval(window.__busy);");
      }
      await waitFor(async () => (await value(app, sel("product-search-input"))) === "karafiát", { timeoutMs: WAIT, what: "the whole word in the search" });
      await element(app, `${sel("product-list")}[data-list-query="karafiát"]`);
      await element(app, sel("goods-row"), { contains: GOODS[3].name });
    }),
  );

  test("a scan with the notices opened closes them over the cart; their list and close show the focus and take Tab", { timeout: STEP }, () =>
    withScreenshot(app, "input-notices-scan", async () => {
      const db = join(app.dirs.dataHome, APP_ID, "pos.db");
      sqlite(db, "INSERT INTO numbering_notice (id, reason, backup_until, trail_from, noted_at) VALUES (1, 'TRAIL_UNREADABLE', NULL, NULL, '2026-12-18T08:00:00.000Z');");
      try {
        await go(app, "register");
        await waitForText(app, sel("register-numbering-notice"), "Pokladna teď nevystaví žádný doklad");
        await click(app, sel("register-notices-open"));
        await element(app, sel("register-notices-list"));
        const first = await waitFor(
          async () => {
            const m = await focusMark(app);
            return m.element !== null && m.element !== "register-notices-open" ? m : undefined;
          },
          { timeoutMs: WAIT, what: "the focus in the opened notices" },
        );
        assert.ok(first.marked, `the focus shows in the notices: ${JSON.stringify(first)}`);
        await typeFocused(app, TAB);
        const second = await focusMark(app);
        assert.notEqual(second.element, first.element, "Tab moves within the notices");
        assert.ok(second.marked, `the focus shows on the next control: ${JSON.stringify(second)}`);
        assert.equal(await app.execute(`return document.querySelector('${sel("register-notices-list")}').contains(document.activeElement);`), true);

        const had = (await quantities())[GOODS[4].name] ?? 0;
        await scanBurst(app, GOODS[4].ean);
        await waitFor(async () => (await quantities())[GOODS[4].name] === had + 1, { timeoutMs: WAIT, what: "the scanned product added" });
        await waitFor(async () => (await count(app, sel("register-notices-list"))) === 0, { timeoutMs: WAIT, what: "the notices closed by the scan" });
        const line = await waitFor(
          async () => {
            const lines = await cartLines(app);
            return lines.find((l) => l.startsWith(GOODS[4].name));
          },
          { timeoutMs: WAIT, what: "the scanned line in the cart" },
        );
        assert.ok(line);
        assert.equal(
          await app.execute(`const row = [...document.querySelectorAll('${sel("cart-item")}')].find((r) => r.textContent.startsWith(arguments[0]));
            const r = row.getBoundingClientRect(); const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
            return row.contains(hit);`, GOODS[4].name),
          true,
          "nothing stands over the scanned line",
        );
        await waitFor(async () => (await app.execute("return document.activeElement?.dataset.testid;")) === "product-search-input", {
          timeoutMs: WAIT,
          what: "the search focused for the next scan",
        });
      } finally {
        sqlite(db, "DELETE FROM numbering_notice;");
      }
    }),
  );

  test("after a move to another screen the focus is on its starting control, not on the page", { timeout: STEP }, () =>
    withScreenshot(app, "input-route-focus", async () => {
      await call(app, "clear_cart");
      const product = (await call(app, "find_products_by_code", { code: GOODS[0].ean }))[0];
      const other = (await call(app, "find_products_by_code", { code: GOODS[1].ean }))[0];
      await call(app, "add_product_to_cart", { productId: product.id });
      await call(app, "add_product_to_cart", { productId: other.id });
      await call(app, "add_cart_payment", { payment: { method: "CASH", amount: GOODS[0].price + GOODS[1].price } });
      await call(app, "checkout");
      await go(app, "");
      await clickTile(app, "Historie prodejů");
      await waitOffPage("on the sales history");
      await click(app, sel("sale-link"));
      await waitFor(async () => /^\/sales\/[0-9a-f-]{36}$/.test(await path(app)), { timeoutMs: WAIT, what: "the receipt" });
      await element(app, sel("sale-refund"));
      await waitOffPage("on the receipt");
      await click(app, sel("sale-refund"));
      await waitFor(async () => (await path(app)) === "/register", { timeoutMs: WAIT, what: "the register with the refund" });
      await element(app, sel("receipt-line-return-btn"));
      await waitOffPage("on the refund");
      const mark = await focusMark(app);
      assert.ok(mark.marked, `the focus shows on the refund: ${JSON.stringify(mark)}`);

      // A partial refund: one line of two back, its cash paid out by Enter in the payout dialog.
      await click(app, sel("receipt-line-return-btn"));
      await waitLines(app, 1);
      await cartView(app, "Platby");
      await click(app, sel("receipt-payment-return-btn"));
      await element(app, sel("payout-amount-input"));
      await modalSettled(app);
      await click(app, sel("payout-amount-input"));
      await typeFocused(app, ENTER);
      await waitFor(async () => (await call(app, "find_cart")).payments.length === 1, { timeoutMs: WAIT, what: "the payout recorded" });
      await waitFor(async () => (await count(app, ".mantine-Modal-content")) === 0, { timeoutMs: WAIT, what: "the payout dialog closed" });
      // The cart read again (nothing left to pay out) turns the payout off under the focus.
      await waitFor(async () => await app.execute(`return document.querySelector('${sel("receipt-payment-return-btn")}')?.disabled ?? true;`), {
        timeoutMs: WAIT,
        what: "nothing left to pay out",
      });
      const after = await waitFor(
        async () => {
          const active = await app.execute("const a = document.activeElement; return a && a !== document.body && !a.disabled ? (a.dataset.testid || a.tagName) : null;");
          return active ?? undefined;
        },
        { timeoutMs: WAIT, what: "the focus after the payout on a control that takes keys" },
      );
      assert.ok(after);
      await call(app, "cancel_refund_mode");
    }),
  );

  test("a \"Vyřízeno\" refused as already confirmed: the notice goes at once, the focus on the next one's", { timeout: STEP }, () =>
    withScreenshot(app, "input-confirmed-refused", async () => {
      const db = join(app.dirs.dataHome, APP_ID, "pos.db");
      const cart = (await call(app, "find_cart")).id;
      sqlite(
        db,
        `INSERT INTO card_attempts (id, kind, cart_id, user_id, amount, idempotency_key, metadata, created_at, state, external_id, unrecorded)
           VALUES ('0193f000-0000-7000-8000-00000000b001', 'PAYMENT', '${cart}', NULL, 4990, 'k-b001', '{}', '2026-12-18T08:01:00.000Z', 'DONE', 'tr_doneTwice', 'TAKEN'),
                  ('0193f000-0000-7000-8000-00000000b002', 'PAYMENT', '${cart}', NULL, 12990, 'k-b002', '{}', '2026-12-18T08:02:00.000Z', 'DONE', 'tr_stillOpen', 'TAKEN');`,
      );
      try {
        await go(app, "");
        const item = sel("unrecorded-card-money-item");
        await element(app, item, { contains: "tr_doneTwice" });
        await element(app, item, { contains: "tr_stillOpen" });
        // Confirmed meanwhile elsewhere: the screen still offers it.
        await call(app, "confirm_unrecorded_card_money", { attemptId: "0193f000-0000-7000-8000-00000000b001" });
        await clickIn(app, item, "tr_doneTwice", sel("unrecorded-card-money-confirm"));
        await waitFor(async () => (await count(app, `${item}`)) === 1, { timeoutMs: WAIT, what: "the notice confirmed elsewhere gone at once" });
        await element(app, item, { contains: "tr_stillOpen" });
        await waitFor(async () => (await app.execute("return document.activeElement?.dataset.testid;")) === "unrecorded-card-money-confirm", {
          timeoutMs: WAIT,
          what: "the focus on the next notice's button",
        });
      } finally {
        sqlite(db, "DELETE FROM card_attempts WHERE id LIKE '0193f000-%b00%';");
      }
    }),
  );
});
