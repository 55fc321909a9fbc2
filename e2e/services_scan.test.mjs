// The counter of a hair salon with a drugstore shelf, in the real window at 1024×768: a service
// made in the catalogue and sold from the register's panel, barcodes scanned into the product
// search (a code and Enter, typed faster than the list's search), and the screens that tell a
// cashier what is not theirs to do.
import assert from "node:assert/strict";
import { join } from "node:path";
import { before, describe, test } from "node:test";
import {
  call,
  choose,
  click,
  clickIn,
  clickTile,
  count,
  element,
  ENTER,
  go,
  logIn,
  pageAmountInput,
  pageMoney,
  path,
  STEP,
  switchUser,
  type,
  typeFocused,
  value,
  WAIT,
  waitForText,
} from "./lib/backoffice.mjs";
import { waitFor, withScreenshot } from "./lib/harness.mjs";
import { jobReader, nextJob as nextPrintJob } from "./lib/print_jobs.mjs";
import {
  addListed,
  finishCart,
  layoutFaults,
  payCashExactly,
  searchFocus,
  sel,
  waitEmptyCart,
  waitLines,
} from "./lib/register_page.mjs";
import { shopForSuite } from "./lib/shop_fixture.mjs";

const MANAGER = { name: "Vedoucí Salonu", pin: "1234" };
const CASHIER = { name: "Pokladní Petra", pin: "5678" };
const SHAMPOO = { name: "Šampon kopřivový", price: 18900, ean: "8594001110011" };
const SPRAY = { name: "Lak na vlasy", price: 14900, ean: "8590000000012" };
const UNKNOWN = "8590000000099";
const CUT = { name: "Střih dámský", price: 45000, edited: 52000 };

describe("services and scans", { timeout: 20 * 60_000 }, () => {
  const shop = shopForSuite({
    prefix: "talmeno-services-scan-",
    env: (fixture) => ({ POS_TEST_PRINTER_CAPTURE: join(fixture.dirs.root, "jobs"), LANG: "cs_CZ.UTF-8", LC_ALL: "cs_CZ.UTF-8" }),
    size: { width: 1024, height: 768 },
    manager: MANAGER,
    shop: { rates: [["Základní", 21], ["Snížená", 12]] },
    users: [CASHIER],
    shift: { startingCash: 100000 },
  });
  const app = shop.app;
  let jobs;

  const kc = (minor) => pageMoney(app, minor);
  const quantities = async () =>
    Object.fromEntries((await call(app, "find_cart")).items.map((line) => [line.name, line.quantity]));
  const nextJob = () => nextPrintJob(jobs, { timeoutMs: WAIT });
  const searchValue = () => value(app, sel("product-search-input"));
  // A scanner's burst: the code and Enter sent at once into the focused search field.
  const scan = (...codes) => typeFocused(app, codes.map((c) => `${c}${ENTER}`).join(""));
  const waitCleanField = (what) =>
    waitFor(
      async () => {
        const f = await searchFocus(app);
        return f.focused && f.value === "" ? f : undefined;
      },
      { timeoutMs: WAIT, what: `an empty, focused product search ${what}` },
    );

  before(
    async () => {
      jobs = jobReader(join(shop.dirs.root, "jobs"));
      for (const g of [SHAMPOO, SPRAY])
        await call(app, "add_goods", {
          data: { name: g.name, priceGross: g.price, taxId: shop.taxes[21].id, categoryId: null, priority: null, plu: null, sku: null, ean: g.ean },
        });
      await call(app, "update_printer_settings", { data: { receiptWidthChars: 42, printerVid: "04b8", printerPid: "0202" } });
    },
    { timeout: STEP },
  );

  test("a service made in the catalogue is listed, edited, sold from the panel and printed", { timeout: STEP }, () =>
    withScreenshot(app, "services-service", async () => {
      await logIn(app, MANAGER);
      await go(app, "catalog/products/new");
      await clickTile(app, "Nová služba");
      await waitFor(async () => (await path(app)) === "/catalog/products/new/service", { timeoutMs: WAIT, what: "the service form" });
      await type(app, sel("product-name-input"), CUT.name);
      await type(app, sel("product-price"), await pageAmountInput(app, CUT.price));
      await choose(app, `${sel("product-tax")} input`, "Snížená (12%)");
      assert.equal(await count(app, sel("product-ean")), 0, "a service has no codes to fill in");
      // The breadcrumbs shorten long titles by design; the form itself fits the window.
      assert.deepEqual((await layoutFaults(app)).filter((f) => !/^(Talmeno POS|Katalog|Zboží a služby) is cut/.test(f)), []);
      await click(app, sel("product-submit"));
      await waitFor(async () => (await path(app)) === "/catalog/products", { timeoutMs: WAIT, what: "the product list" });
      await waitForText(app, sel("product-row"), CUT.name);
      const row = (await app.execute(
        `return [...document.querySelectorAll('${sel("product-row")}')].map((r) => r.textContent).find((t) => t.includes(arguments[0]));`,
        CUT.name,
      )).replace(/\s+/g, " ");
      for (const part of [await kc(CUT.price), "Služba", "12%"]) assert.ok(row.includes(part), `${part} in ${row}`);

      await clickIn(app, sel("product-row"), CUT.name, sel("product-detail-link"));
      await waitForText(app, sel("product-detail-name"), CUT.name);
      await waitForText(app, sel("product-detail-screen"), "Snížená (12 %)");
      await click(app, sel("product-edit"));
      await type(app, sel("product-price"), await pageAmountInput(app, CUT.edited), { clear: true });
      await click(app, sel("product-submit"));
      await waitForText(app, sel("product-detail-screen"), await kc(CUT.edited));

      await go(app, "register");
      await element(app, sel("product-panel"));
      await type(app, sel("product-search-input"), "střih");
      await waitForText(app, sel("service-row"), "Služba");
      await waitForText(app, sel("service-row"), await kc(CUT.edited));
      await addListed(app, CUT.name, "service-row");
      await waitLines(app, 1);
      assert.deepEqual(await quantities(), { [CUT.name]: 1 });
      await payCashExactly(app, await kc(0));
      await finishCart(app, "Uzavřít a vytisknout");
      const job = await nextJob();
      // The printer's text is transliterated; the line is the service at its edited price.
      assert.match(job, /1x Strih damsky +520\.00 Kc/);
    }),
  );

  test("scans add, raise the quantity, say an unknown code and leave a clean field", { timeout: STEP }, () =>
    withScreenshot(app, "services-scan", async () => {
      await go(app, "register");
      await waitEmptyCart(app);
      await click(app, sel("product-search-input"));
      await scan(SHAMPOO.ean);
      await waitLines(app, 1);
      await waitCleanField("after the first scan");
      await scan(SHAMPOO.ean);
      await waitFor(async () => (await quantities())[SHAMPOO.name] === 2, { timeoutMs: WAIT, what: "the same code twice as 2 pieces" });
      await waitCleanField("after the second scan");

      await scan(UNKNOWN);
      await waitForText(app, sel("scan-refusal"), `Kód ${UNKNOWN} nepatří žádnému produktu.`);
      await waitCleanField("after an unknown code");
      assert.deepEqual(await quantities(), { [SHAMPOO.name]: 2 });

      // The refusal stays until the cashier's next action: a tap on the field, as before a scan.
      await click(app, sel("product-search-input"));
      assert.equal(await count(app, sel("scan-refusal")), 0);
      await scan(SPRAY.ean);
      await waitLines(app, 2);
      await waitCleanField("after a known code");
      assert.equal(await count(app, sel("scan-refusal")), 0);
      assert.deepEqual(await quantities(), { [SHAMPOO.name]: 2, [SPRAY.name]: 1 });

      // Two codes in one burst, the second typed while the first is looked up: neither glues
      // onto the other.
      await scan(SPRAY.ean, SHAMPOO.ean);
      await waitFor(async () => {
        const q = await quantities();
        return q[SPRAY.name] === 2 && q[SHAMPOO.name] === 3;
      }, { timeoutMs: WAIT, what: "both codes of one burst added" });
      await waitCleanField("after a burst of two codes");

      // Enter on a name keeps the text: the list follows it as while typing.
      await typeFocused(app, `Lak${ENTER}`);
      await waitForText(app, sel("goods-row"), SPRAY.name);
      assert.equal(await searchValue(), "Lak");
      assert.deepEqual(await layoutFaults(app), []);
      await call(app, "clear_cart");
    }),
  );

  test("a cashier is told what is not his: another's receipt and the reports", { timeout: STEP }, () =>
    withScreenshot(app, "services-not-yours", async () => {
      const sale = (
        await call(app, "search_sales", {
          filter: { query: null, dateFrom: null, dateTo: null, cashier: null, customer: null },
          cursor: null,
          limit: 1,
        })
      ).items[0];
      await switchUser(app, CASHIER);
      await go(app, `sales/${sale.id}`);
      await waitForText(
        app,
        sel("sale-refund-not-ours"),
        `Vratku k tomuto dokladu může provést jen pokladní, který jej vystavil (${MANAGER.name}), nebo vedoucí.`,
      );
      assert.equal(await count(app, sel("sale-refund")), 0);

      await go(app, "sales");
      await waitForText(app, sel("sales-range"), "Období:");
      await go(app, "reports");
      await waitForText(app, sel("dashboard-no-access"), "Tato část je přístupná pouze vedoucím.");
    }),
  );
});
