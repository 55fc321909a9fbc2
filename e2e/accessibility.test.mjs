// Screens everyone can read and reach, in the real window at 1024 × 768: axe-core finds no text
// below the AA contrast, no unnamed button and no unlabelled field or select on the login, the
// register in each of its states (empty, with lines, cash with its change, overpaid, a refund,
// the finish), the sale history, the product forms and the settings screens; a cashier logs in
// and sells twice for cash with the keyboard alone; a category with a very long name leaves its
// row's actions on screen.
import assert from "node:assert/strict";
import { join } from "node:path";
import { before, describe, test } from "node:test";
import {
  call,
  click,
  count,
  element,
  go,
  logIn,
  logOut,
  modalSettled,
  pageMoney,
  path,
  shownText,
  STEP,
  type,
  typeFocused,
  WAIT,
  waitForText,
} from "./lib/backoffice.mjs";
import { accessibilityViolations, assertAccessible } from "./lib/axe.mjs";
import { PAGE_URL, waitFor, withScreenshot } from "./lib/harness.mjs";
import { ARROW_LEFT, ARROW_RIGHT, ENTER, focused, tabTo, waitFocused } from "./lib/keyboard.mjs";
import {
  addListed,
  cartView,
  layoutFaults,
  payMethod,
  sel,
  waitEmptyCart,
  waitLines,
  waitSearchFocused,
  waitShows,
} from "./lib/register_page.mjs";
import { shopForSuite } from "./lib/shop_fixture.mjs";

const MANAGER = { name: "Vedoucí Směny", pin: "1234" };
const CASHIER = { name: "Pokladní Jana", pin: "5678" };
const COFFEE = { name: "Káva zrnková", price: 4950, ean: "8591234567890" };
const TEA = { name: "Čaj zelený", price: 2990, ean: "8590000000012" };
// Three hundred letters without a space a line could break at.
const LONG_CATEGORY = "Kategorie" + "x".repeat(291);

describe("accessibility", { timeout: 30 * 60_000 }, () => {
  const shop = shopForSuite({
    prefix: "talmeno-a11y-",
    env: (fixture) => ({ POS_TEST_PRINTER_CAPTURE: join(fixture.dirs.root, "jobs") }),
    size: { width: 1024, height: 768 },
    manager: MANAGER,
    shop: { dic: "CZ12345678" },
    users: [CASHIER],
  });
  const app = shop.app;
  const kc = (minor) => pageMoney(app, minor);
  const check = (screen) => assertAccessible(app, screen);
  const freshRegister = async () => {
    const cart = await call(app, "find_cart");
    await call(app, cart.transactionType === "REFUND" ? "cancel_refund_mode" : "clear_cart");
    await go(app, "register");
    await waitEmptyCart(app);
  };

  before(
    async () => {
      const cashier = shop.record(CASHIER);
      const category = await call(app, "add_category", { data: { name: LONG_CATEGORY, color: "orange" } });
      for (const g of [COFFEE, TEA]) {
        await call(app, "add_goods", {
          data: { name: g.name, priceGross: g.price, taxId: shop.taxes[21].id, categoryId: category.id, priority: null, plu: null, sku: null, ean: g.ean },
        });
      }
      await call(app, "update_printer_settings", { data: { receiptWidthChars: 42, printerVid: "04b8", printerPid: "0202" } });
      await call(app, "authenticate_user", { id: cashier.id, pin: CASHIER.pin });
      await call(app, "open_closure", {
        data: { openedAt: new Date().toISOString(), openedBy: cashier.id, fiscalPeriodId: shop.period.id, startingCash: 100000 },
      });
    },
    { timeout: STEP },
  );

  test("the check sees what it is for: pale text, a button without a name, a field without a label", { timeout: STEP }, () =>
    withScreenshot(app, "a11y-self-check", async () => {
      await go(app, "login");
      await element(app, sel("user-card"));
      await app.execute(`const box = document.createElement("div");
        box.id = "a11y-faults";
        box.innerHTML = '<p style="color:#aaaaaa;background:#ffffff">Bledý text</p><button type="button"></button><input type="text">' +
          '<select><option>A</option></select>';
        document.body.appendChild(box);`);
      try {
        const rules = (await accessibilityViolations(app)).map((v) => v.rule).sort();
        assert.deepEqual(rules, ["button-name", "color-contrast", "label", "select-name"]);
      } finally {
        await app.execute('document.getElementById("a11y-faults").remove();');
      }
      await check("the login once the faults are gone");
    }),
  );

  test("a cashier logs in and sells twice for cash with the keyboard alone", { timeout: STEP }, () =>
    withScreenshot(app, "a11y-keyboard", async () => {
      await go(app, "login");
      await element(app, sel("user-card"), { contains: CASHIER.name });
      await check("the login's user tiles");
      await tabTo(app, (f) => f.testId === "user-card" && f.text.includes(CASHIER.name), { what: "the cashier's tile" });
      await typeFocused(app, ENTER);
      await waitFocused(app, (f) => f.testId === "pin-input", "the PIN field");
      await check("the login's PIN form");
      await typeFocused(app, CASHIER.pin + ENTER);
      await waitFor(async () => (await path(app)) === "/", { timeoutMs: WAIT, what: "the home dashboard" });
      // The first tile, the register, waits for Enter.
      await waitFocused(app, (f) => f.href === "/register", "the register's tile");
      await check("the home dashboard");
      await typeFocused(app, ENTER);
      await waitSearchFocused(app, "on the register");

      for (const [n, product] of [[1, COFFEE], [2, TEA]]) {
        await typeFocused(app, product.name);
        // The list follows the search once its pause is over.
        await waitFor(async () => (await shownText(app, sel("goods-row"))).every((row) => row.includes(product.name)), {
          timeoutMs: WAIT,
          what: `the list down to ${product.name}`,
        });
        await tabTo(app, (f) => f.testId === "add-product-btn", { what: `the ${product.name}'s add button` });
        await typeFocused(app, ENTER);
        await waitLines(app, 1);
        // To the payments view: back to the view switch, then the arrow to its second choice.
        await tabTo(app, (f) => f.tag === "INPUT" && f.value === "cart", { back: true, what: "the view switch" });
        await typeFocused(app, ARROW_RIGHT);
        await waitFocused(app, (f) => f.testId === "cash-received-input", `the received field (sale ${n})`);
        await typeFocused(app, "100" + ENTER);
        await waitShows(app, "payments-remaining", await kc(0));
        await tabTo(app, (f) => f.tag === "INPUT" && f.value === "payments", { back: true, what: "the view switch" });
        await typeFocused(app, ARROW_LEFT);
        await element(app, sel("finish-btn"));
        await tabTo(app, (f) => f.testId === "finish-btn", { what: "the finish button" });
        await typeFocused(app, ENTER);
        // The finish view's closing button waits for Enter; after it the next scan goes to the search.
        await waitFocused(app, (f) => f.testId === "finish-confirm-btn", `the finish view's button (sale ${n})`);
        await typeFocused(app, ENTER);
        await waitEmptyCart(app);
        await waitSearchFocused(app, `after sale ${n}`);
      }
      const sales = await call(app, "search_sales", {
        filter: { query: null, dateFrom: null, dateTo: null, cashier: null, customer: null },
        cursor: null,
        limit: 10,
      });
      assert.deepEqual(sales.items.map((s) => s.totalAmount).sort(), [TEA.price, COFFEE.price].sort());
    }),
  );

  test("the register's states", { timeout: STEP }, () =>
    withScreenshot(app, "a11y-register", async () => {
      await freshRegister();
      await check("the empty register");
      await addListed(app, COFFEE.name);
      await waitLines(app, 1);
      await check("the register with a line");
      await cartView(app, "Platby");
      await element(app, sel("cash-received-input"));
      await check("the payments view");
      await type(app, sel("cash-received-input"), "100");
      await waitForText(app, sel("cash-recorded"), "vrátit zákazníkovi");
      await check("cash with its change");
      // The change cleared: a tip, and the cart overpaid.
      await click(app, sel("cash-returned-input"));
      await typeFocused(app, "\uE009a\uE000\uE003");
      await waitForText(app, sel("cash-notice"), "Přeplatek");
      await check("cash with a tip");
      await typeFocused(app, ENTER);
      await element(app, sel("payments-overpaid"));
      await check("an overpaid cart's payments");
      await cartView(app, "Košík");
      await click(app, sel("finish-btn"));
      await element(app, sel("receipt-preview"), { contains: "NÁVRH" });
      await check("the finish view");

      await freshRegister();
      await click(app, sel("start-refund-btn"));
      await waitForText(app, '[data-testid="breadcrumbs"]', "Vratka (volná)");
      await check("a free refund's cart");
      await addListed(app, TEA.name);
      await waitLines(app, 1);
      await cartView(app, "Platby");
      // No payout before the customer it goes to is on the refund.
      await element(app, sel("refund-customer-first"));
      await check("a free refund asking for its customer");
      const docs = await call(app, "get_legal_documents");
      const customer = await call(app, "add_customer", {
        data: { givenName: "Jana", familyName: "Dvořáková", email: null, phone: null, legalDocumentId: docs[0].id },
      });
      await call(app, "set_cart_customer", { customerId: customer.id });
      // The page reads the cart again on its own event, as after a change it made itself.
      await app.execute("window.dispatchEvent(new Event('cart-updated'));");
      await element(app, sel("cash-received-input"));
      await check("a free refund's payments");
      await call(app, "cancel_refund_mode");
    }),
  );

  test("the back office: sale history, product forms, categories and settings", { timeout: STEP }, () =>
    withScreenshot(app, "a11y-backoffice", async () => {
      await logOut(app);
      await logIn(app, MANAGER);
      await go(app, "sales");
      await element(app, sel("sale-row"));
      const [sale] = (
        await call(app, "search_sales", {
          filter: { query: null, dateFrom: null, dateTo: null, cashier: null, customer: null },
          cursor: null,
          limit: 1,
        })
      ).items;
      await go(app, `sales/${sale.id}`);
      await element(app, sel("sale-recap"));

      const [coffee] = (
        await call(app, "search_products", { filter: { query: COFFEE.ean, showArchived: false, sort: null }, cursor: null, limit: 1 })
      ).items;
      const screens = [
        ["catalog/products", sel("product-row")],
        ["catalog/products/new/goods", sel("goods-form")],
        ["catalog/products/new/voucher", sel("voucher-form")],
        [`catalog/products/${coffee.id}/edit`, sel("product-edit-screen")],
        ["catalog/categories", sel("category-row")],
        ["settings", sel("dashboard-card")],
        ["settings/company", sel("company-form")],
        ["settings/sequences", sel("sequence-form")],
        ["settings/printer", sel("printer-form")],
        ["settings/bank", sel("bank-form")],
        ["settings/mollie", sel("mollie-token-form")],
        ["settings/taxes", "main table"],
        ["settings/fiscal-periods", "main table"],
        ["settings/legal-documents", "main h2, main table"],
        ["settings/backup", sel("backup-screen")],
        ["settings/audit", sel("audit-screen")],
      ];
      // Every screen's faults at once, not only the first screen's.
      const broken = [];
      for (const [route, shown] of screens) {
        await app.navigate(`${PAGE_URL}${route}`);
        await app.waitForPage();
        await element(app, shown);
        await waitFor(async () => (await count(app, "main .mantine-Loader-root")) === 0, { timeoutMs: WAIT, what: `${route} loaded` });
        await check(`/${route}`).catch((e) => broken.push(e.message));
      }
      assert.deepEqual(broken, []);

      // A name far longer than a row: cut or wrapped where it stands, the row's actions on screen.
      for (const route of ["catalog/categories", "catalog/products"]) {
        await go(app, route);
        await element(app, route.endsWith("categories") ? sel("category-edit") : sel("product-row"));
        assert.deepEqual(await layoutFaults(app), [], route);
      }
      await go(app, "catalog/products");
      const badge = await app.execute(
        `const b = document.querySelector('[data-testid="product-row"] .mantine-Badge-root[title]');
         return b && { title: b.getAttribute("title"), width: b.getBoundingClientRect().width };`,
      );
      assert.equal(badge?.title, LONG_CATEGORY);
      assert.ok(badge.width < 400, `the category badge is ${badge.width} px wide`);
      await go(app, "catalog/categories");
      await click(app, sel("category-edit"));
      await modalSettled(app);
      await check("the category editor");
    }),
  );
});
