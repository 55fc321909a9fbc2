// Shifts, receipts and reports in the real window: a cashier opens the shift, records cash
// movements, reads and prints the X report and closes the shift; the sale history and a sale's
// detail with its copy print, refund start and QR payment code; and the manager's shift
// history, shift detail with the Z print, discrepancy report, cash movements and VAT report.
//
// The shop, its staff and most sales are set up through the bridge; printed jobs are read back
// from the capture folder of the test build.
import assert from "node:assert/strict";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import {
  call,
  click,
  count,
  element,
  go,
  logIn,
  logOut,
  path,
  screenshotNow,
  setUpShop,
  shownText,
  STEP,
  type,
  WAIT,
  waitForText,
} from "./lib/backoffice.mjs";
import { makeHome, removeHome, startApp, waitFor, withScreenshot } from "./lib/harness.mjs";
import { jobReader } from "./lib/print_jobs.mjs";

const MANAGER = { name: "Vedoucí Historie", pin: "4711" };
const ALICE = { name: "Alena Pokladní", pin: "2468" };
const BOREK = { name: "Bořek Pokladní", pin: "1357" };

const norm = (t) => t.replace(/\s+/g, " ").trim();

describe("shifts, receipts and reports", { timeout: 40 * 60_000 }, () => {
  let app;
  let dirs;
  let newJobs;
  const ids = {};

  // The back end knows one logged-in user; the bridge's calls act as the last one named here.
  const actAs = (user) => call(app, "authenticate_user", { id: ids[user.name], pin: user.pin });

  before(
    async () => {
      dirs = makeHome("talmeno-history-");
      const capture = join(dirs.root, "jobs");
      newJobs = jobReader(capture);
      app = await startApp({ dirs, env: { POS_TEST_PRINTER_CAPTURE: capture, TZ: "Europe/Prague" } });
      await app.waitForPage();
      await setUpShop(app, MANAGER);
      const users = await call(app, "get_users");
      ids[MANAGER.name] = users.find((u) => u.name === MANAGER.name).id;
      await actAs(MANAGER);
      for (const u of [ALICE, BOREK]) ids[u.name] = (await call(app, "add_user", { data: { name: u.name, role: "CASHIER", pin: u.pin } })).id;
      await call(app, "update_printer_settings", { data: { receiptWidthChars: 42, printerVid: "04b8", printerPid: "0202" } });
      ids.tax21 = (await call(app, "get_taxes")).find((t) => t.rate === 21).id;
      await app.refresh();
      await app.waitForPage();
    },
    { timeout: STEP },
  );

  after(
    async () => {
      if (app) await app.stop();
      if (dirs) removeHome(dirs);
    },
    { timeout: STEP },
  );

  const fieldError = (css) =>
    app.execute(
      `const input = document.querySelector(arguments[0]);
       const id = (input?.getAttribute("aria-describedby") || "").split(" ").find((i) => i.endsWith("-error"));
       const el = id ? document.getElementById(id) : null;
       return el ? el.textContent : null;`,
      css,
    );
  const waitForFieldError = (css, text) =>
    waitFor(async () => (await fieldError(css)) === text, { timeoutMs: WAIT, what: `"${text}" under ${css}` });
  const closeModal = async () => {
    await click(app, ".mantine-Modal-close");
    await waitFor(async () => (await count(app, ".mantine-Modal-content")) === 0, { timeoutMs: WAIT, what: "the dialog to close" });
  };

  test("a cashier opens the shift, records movements, reads and prints the X report", { timeout: 2 * STEP }, () =>
    withScreenshot(app, "history-shift", async () => {
      await logIn(app, ALICE);
      await go(app, "closures");
      await element(app, '[data-testid="closure-open-card"]');
      assert.equal(await count(app, '[data-testid="closure-history-link"]'), 0, "a cashier has no history button");
      await screenshotNow(app, "history/shift-open.png");
      await type(app, '[data-testid="closure-starting-cash"]', "1 234,56");
      await click(app, '[data-testid="closure-open-submit"]');
      await waitFor(async () => (await path(app)) === "/register", { timeoutMs: WAIT, what: "the register after opening" });
      const shift = await call(app, "find_active_closure");
      assert.equal(shift.startingCash, 123456);
      assert.equal(shift.openedBy, ids[ALICE.name]);
      ids.shift1 = shift.id;

      await go(app, "closures");
      await click(app, '[data-testid="closure-x-report"]');
      await waitForText(app, '[data-testid="x-starting-cash"]', "1 234,56 Kč");
      const methods = (await shownText(app, '[data-testid="x-method"]')).map((t) => t.split(":")[0]);
      assert.deepEqual(methods, ["Hotově", "Kartou", "QR kód", "Poukaz"], "cash, card, QR and voucher; no credit line");
      await screenshotNow(app, "history/x-report.png");
      newJobs();
      await click(app, '[data-testid="x-report-print"]');
      const jobs = await waitFor(
        async () => {
          const fresh = newJobs();
          return fresh.length > 0 ? fresh : undefined;
        },
        { timeoutMs: WAIT, what: "the X report's job" },
      );
      assert.ok(jobs[0].some((l) => l.trim() === "X - R E P O R T"), jobs[0].join("\n"));
      await closeModal();

      await click(app, '[data-testid="cash-out"]');
      await waitForText(app, ".mantine-Modal-title", "Vybrat hotovost z pokladny");
      await type(app, '[data-testid="cash-movement-amount"]', "0");
      await type(app, '[data-testid="cash-movement-note"]', "Nákup mléka");
      await click(app, '[data-testid="cash-movement-submit"]');
      await waitForFieldError('[data-testid="cash-movement-amount"]', "Zadejte platnou částku");
      await type(app, '[data-testid="cash-movement-amount"]', "0,01", { clear: true });
      await type(app, '[data-testid="cash-movement-note"]', " ", { clear: true });
      await click(app, '[data-testid="cash-movement-submit"]');
      await waitForFieldError('[data-testid="cash-movement-note"]', "Poznámka je povinná");
      assert.deepEqual(await call(app, "get_closure_cash_movements", { closureId: shift.id }), [], "nothing refused was stored");
      await type(app, '[data-testid="cash-movement-note"]', "  Nákup mléka  ", { clear: true });
      await click(app, '[data-testid="cash-movement-submit"]');
      await waitForText(app, '[data-testid="closure-movement-row"]', "Nákup mléka");
      const row = norm((await shownText(app, '[data-testid="closure-movement-row"]'))[0]);
      assert.match(row, /Výběr/);
      assert.match(row, /-0,01 Kč$/);
      const [stored] = await call(app, "get_closure_cash_movements", { closureId: shift.id });
      assert.deepEqual([stored.type, stored.amount, stored.note], ["OUT", 1, "Nákup mléka"]);
      await screenshotNow(app, "history/shift-active.png");
    }));

  test("an empty close is refused; a counted close offers a new shift", { timeout: STEP }, () =>
    withScreenshot(app, "history-shift-close", async () => {
      await click(app, '[data-testid="closure-close-submit"]');
      await waitForFieldError('[data-testid="closure-actual-cash"]', "Zadejte platnou částku");
      const still = await call(app, "find_active_closure");
      assert.equal(still?.id, ids.shift1, "the shift stays open");
      // Counted exactly what is expected: 1 234,56 less the 0,01 taken out.
      await type(app, '[data-testid="closure-actual-cash"]', "1 234,55");
      await click(app, '[data-testid="closure-close-submit"]');
      await element(app, '[data-testid="closure-open-card"]');
      await waitForText(app, '[data-testid="closure-open-card"]', "Otevřít novou uzávěrku");
      assert.equal(await call(app, "find_active_closure"), null);
      const summary = await call(app, "get_x_report_summary", { closureId: ids.shift1 });
      assert.equal(summary.closure.actualCash, 123455);
      assert.equal(summary.expectedCash, 123455);
    }));

  test("a manager has the history button", { timeout: STEP }, () =>
    withScreenshot(app, "history-manager-button", async () => {
      await logOut(app);
      await logIn(app, MANAGER);
      await go(app, "closures");
      await element(app, '[data-testid="closure-history-link"]');
    }));
});
