// Replies reach the page as the back end wrote them: every object with its keys in the back
// end's order, records, variant records and the X report's map of payment methods alike.
//
// The page's text of a reply is JSON.stringify of the value its promise resolved with, taken in
// the page (WebDriver's own transport would re-encode it). The reference is the declared field
// order of the back end's shapes (lib/declared_order.mjs); for the category the whole text is
// also spelled out here.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { appForSuite, STEP_TIMEOUT, withScreenshot } from "./lib/harness.mjs";
import { declaredText, readShapes } from "./lib/declared_order.mjs";

const MANAGER = { name: "Věra Pořadová", pin: "4821" };
const PAYMENT_METHODS = ["CASH", "CARD", "CREDIT", "QR", "VOUCHER"];

describe("reply key order", { timeout: 10 * 60_000 }, () => {
  const app = appForSuite();
  const shapes = readShapes();

  // Resolves with {ok, text} where text is the page's JSON.stringify of the resolved value, or
  // with {ok: false, error, errorType} for a rejection.
  const invokeText = (command, args) =>
    app.executeAsync(
      `const [command, args, done] = arguments;
       window.__TALMENO__.invoke(command, args).then(
         (value) => done({ ok: true, text: JSON.stringify(value) }),
         (reason) => done({ ok: false, error: typeof reason === "string" ? reason : String(reason && reason.message),
                            errorType: typeof reason === "string" ? "string" : typeof reason }));`,
      command,
      args,
    );

  // Calls `command`, checks that the page saw the reply in the declared order of `type` and
  // returns the value.
  async function call(command, args, type) {
    const reply = await invokeText(command, args);
    assert.ok(reply.ok, `${command}: ${reply.error}`);
    const value = JSON.parse(reply.text);
    assert.equal(reply.text, declaredText(shapes, value, type), `${command} as the page saw it`);
    return value;
  }

  let manager;
  let period;

  test("the first-run records and the login answer in the back end's order", { timeout: STEP_TIMEOUT }, () =>
    withScreenshot(app, "reply-order-setup", async () => {
      const year = await app.execute("return new Date().getFullYear();");
      await call("add_tax", { data: { name: "Základní", rate: 21 } }, "Tax");
      manager = await call("add_user", { data: { name: MANAGER.name, role: "MANAGER", pin: MANAGER.pin } }, "User");
      period = await call(
        "add_fiscal_period",
        { data: { code: String(year), name: `Rok ${year}`, startDate: `${year}-01-01T00:00:00.000Z`, endDate: `${year}-12-31T22:59:59.999Z` } },
        "FiscalPeriod",
      );
      await call("authenticate_user", { id: manager.id, pin: MANAGER.pin }, "User");
    }));

  test("a category arrives as {id, name, color}", { timeout: STEP_TIMEOUT }, () =>
    withScreenshot(app, "reply-order-category", async () => {
      const reply = await invokeText("add_category", { data: { name: "Nápoje", color: "#aa3300" } });
      assert.ok(reply.ok, reply.error);
      const { id } = JSON.parse(reply.text);
      assert.equal(reply.text, `{"id":${JSON.stringify(id)},"name":"Nápoje","color":"#aa3300"}`);
      await call("get_categories", {}, "Category[]");
    }));

  test("products, a variant record, carry their tag first and their own fields in order", { timeout: STEP_TIMEOUT }, () =>
    withScreenshot(app, "reply-order-product", async () => {
      const [tax] = await call("get_taxes", {}, "Tax[]");
      const goods = { name: "Espresso", priceGross: 5900, taxId: tax.id, categoryId: null, priority: 3, plu: "12", sku: null, ean: null };
      await call("add_goods", { data: goods }, "null");
      const page = await call("search_products", { filter: { query: null, showArchived: null, sort: null }, cursor: null, limit: 10 }, "ProductPage");
      assert.equal(page.items.length, 1);
      const text = (await invokeText("find_product", { id: page.items[0].id })).text;
      assert.match(text, /^\{"type":"GOODS","id":"[^"]+","name":"Espresso","priceGross":5900,"taxId":/);
      assert.equal(text, declaredText(shapes, JSON.parse(text), "Product | null"));
    }));

  test("the X report lists payment methods in the back end's order", { timeout: STEP_TIMEOUT }, () =>
    withScreenshot(app, "reply-order-x-report", async () => {
      const closure = await call(
        "open_closure",
        { data: { openedAt: new Date().toISOString(), openedBy: manager.id, fiscalPeriodId: period.id, startingCash: 150000 } },
        "Closure",
      );
      const report = await call("get_x_report_summary", { closureId: closure.id }, "XReportSummary | null");
      assert.notEqual(report, null);
      assert.deepEqual(Object.keys(report.paymentsByMethod), PAYMENT_METHODS);
    }));

  test("a refused call still rejects with the back end's error text", { timeout: STEP_TIMEOUT }, () =>
    withScreenshot(app, "reply-order-error", async () => {
      const reply = await invokeText("add_category", {});
      assert.deepEqual(reply, {
        ok: false,
        error: "invalid args `data` for command `add_category`: command add_category missing required key data",
        errorType: "string",
      });
    }));
});
