// A shop that loses its whole data folder (a dead disk, a new PC) and restores its last backup
// on a new register: the restore's confirmation dates the backup by its last document (the copied
// file's own time only beside it) and names what the file holds, read from the file; after the
// restore the register says that the documents issued after the backup are not in it and issues
// no number until a manager has checked them (a checkout is refused in Czech); the manager
// continues the sale series past the last paper receipt (never below it) on the numbering screen,
// and the next receipt gets a number that was never printed before. A trail that cannot be read
// at start is kept aside and the register opens on a new one. A register freshly set up holds a
// trail that vouches for no backup's numbers, even when its clock runs behind the lost one's.
import assert from "node:assert/strict";
import { copyFileSync, mkdirSync, openSync, readdirSync, rmSync, closeSync, writeSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, describe, test } from "node:test";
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
import { sel, waitEmptyCart } from "./lib/register_page.mjs";
import { sqlite } from "./lib/sqlite.mjs";
import { dataFolder } from "./lib/store_check.mjs";

const MANAGER = { name: "Vedoucí Obnovy", pin: "1234" };

// A cash sale of `price` through the bridge, as the register makes it; its number.
async function sell(app, price) {
  const [tax] = await call(app, "get_taxes");
  await call(app, "add_manual_to_cart", { name: "Broušení nožů", unitPriceGross: price, taxId: tax.id });
  await call(app, "add_cart_payment", { payment: { method: "CASH", amount: price } });
  const id = await call(app, "checkout");
  return (await call(app, "find_sale_detail", { id })).sequenceNumber;
}

// The local time as the screens write it (DD.MM.YYYY HH:mm:ss).
function shownTime(app, iso) {
  return app.execute(
    `const d = new Date(arguments[0]); const p = (n) => String(n).padStart(2, "0");
     return p(d.getDate()) + "." + p(d.getMonth() + 1) + "." + d.getFullYear() + " " + p(d.getHours()) + ":" +
       p(d.getMinutes()) + ":" + p(d.getSeconds());`,
    iso,
  );
}

describe("restore after the whole data folder is lost", { timeout: 20 * 60_000 }, () => {
  const kept = makeHome("talmeno-restore-kept-");
  const backup = join(kept.root, "usb", "pokladna.db");
  const printed = [];
  let series;
  let app;
  let dirs;

  let fresh;

  after(async () => {
    if (app) await app.stop();
    if (dirs) removeHome(dirs);
    if (fresh) removeHome(fresh);
    removeHome(kept);
  });

  test("the old register backs up to a USB disk, then prints two more receipts and is lost", { timeout: STEP }, async () => {
    const old = makeHome("talmeno-restore-old-");
    let oldApp;
    try {
      oldApp = await startApp({ dirs: old, env: { TZ: "Europe/Prague" } });
      await oldApp.waitForPage();
      const shop = await setUpShop(oldApp, MANAGER);
      await call(oldApp, "authenticate_user", { id: shop.manager.id, pin: MANAGER.pin });
      await call(oldApp, "open_closure", {
        data: { openedAt: new Date().toISOString(), openedBy: shop.manager.id, fiscalPeriodId: shop.period.id, startingCash: 100000 },
      });
      printed.push(await sell(oldApp, 15000));
      mkdirSync(join(kept.root, "usb"), { recursive: true });
      const exported = join(old.root, "kopie.db");
      await call(oldApp, "create_backup_export", { targetPath: exported });
      copyFileSync(exported, backup);
      printed.push(await sell(oldApp, 20000), await sell(oldApp, 30000));
      series = printed[0].replace(/-\d+$/, "");
      assert.deepEqual(printed, [1, 2, 3].map((n) => `${series}-000${n}`));
    } finally {
      if (oldApp) await oldApp.stop();
      removeHome(old);
    }
  });

  test("the confirmation dates the copied backup by its last document and names the last sale and refund", { timeout: STEP }, async () => {
    {
      dirs = makeHome("talmeno-restore-new-");
      const answers = join(dirs.root, "dialog-answers.txt");
      writeFileSync(answers, "");
      app = await startApp({ dirs, env: { POS_TEST_DIALOG_ANSWERS: answers, TZ: "Europe/Prague" } });
      await app.waitForPage();
      await setUpShop(app, MANAGER);
      await app.refresh();
      await app.waitForPage();
      await logIn(app, MANAGER);
      await withScreenshot(app, "restore-numbers-confirmation", async () => {
        await go(app, "settings/backup");
        writeFileSync(answers, `${backup}\n`);
        await click(app, '[data-testid="backup-restore-file"]');
        await waitForText(app, ".mantine-Modal-content", backup);
        const summary = await call(app, "read_backup_summary", { backupPath: backup });
        assert.equal(summary.lastSaleNumber, printed[0]);
        const saleAt = await shownTime(app, summary.lastSaleAt);
        await waitForText(app, '[data-testid="backup-restore-holds"]', `Poslední prodej v záloze: ${printed[0]} z ${saleAt}.`);
        await waitForText(app, '[data-testid="backup-restore-holds"]', "Záloha neobsahuje žádnou vratku.");
        // Copied to the USB disk after the export: the file's time is the copy's, not the backup's.
        const createdAt = await shownTime(app, summary.createdAt);
        const until = await shownTime(app, summary.lastDocumentAt);
        assert.equal(summary.lastDocumentAt, summary.lastSaleAt);
        await waitForText(
          app,
          '[data-testid="backup-restore-replaces"]',
          `Poslední doklad zálohy je z ${until}: vše, co vzniklo později, bude nahrazeno (čas souboru zálohy: ${createdAt}).`,
        );
        const [lead] = await shownText(app, '[data-testid="backup-restore-replaces"], [data-testid="backup-restore-holds"]');
        assert.ok(lead.startsWith("Poslední doklad zálohy je z "), lead);
        await screenshotNow(app, "restore-numbers-confirmation.png");
        await click(app, '[data-testid="backup-restore-confirm"]');
        // The new register's manager is not in the restored data: the login comes back.
        await waitFor(async () => (await path(app)) === "/login", { timeoutMs: WAIT, what: "the login after the restore" });
        await app.waitForPage();
      });
    }
  });

  test("a checkout before the numbers are checked is refused in Czech and issues no number", { timeout: STEP }, () =>
    withScreenshot(app, "restore-numbers-refused", async () => {
      await logIn(app, MANAGER);
      // The restored shift is open; the cart is filled and paid as the register does it.
      const [tax] = await call(app, "get_taxes");
      await call(app, "add_manual_to_cart", { name: "Broušení nožů", unitPriceGross: 12000, taxId: tax.id });
      await call(app, "add_cart_payment", { payment: { method: "CASH", amount: 12000 } });
      await go(app, "register");
      // The counter says why before anyone presses anything, and who ends it.
      await waitForText(app, sel("register-numbering-notice"), "Vedoucí musí nejprve zkontrolovat čísla dokladů v Nastavení → Číselné řady");
      await click(app, sel("finish-btn"));
      await element(app, sel("receipt-preview"), { contains: "NÁVRH" });
      await click(app, sel("finish-confirm-btn"));
      await waitForText(
        app,
        sel("action-refusal"),
        "Doklad teď nelze vystavit: po obnově zálohy nejsou čísla dokladů ověřena a hrozilo by, že se číslo už vydaného dokladu použije znovu. Vedoucí musí nejprve zkontrolovat čísla dokladů v Nastavení → Číselné řady",
      );
      await screenshotNow(app, "restore-numbers-refused.png");
      const numbers = (await call(app, "search_sales", {
        filter: { query: null, dateFrom: null, dateTo: null, cashier: null, customer: null },
        cursor: null,
        limit: 10,
      })).items.map((s) => s.sequenceNumber);
      assert.deepEqual(numbers, [printed[0]], "PRO-…-0002 is on paper already: nothing issued");
      // A cash movement is refused alike, through the bridge.
      const [shift, user] = [await call(app, "find_active_closure"), (await call(app, "get_users")).find((u) => u.name === MANAGER.name)];
      await assert.rejects(
        call(app, "add_cash_movement", {
          data: { type: "IN", amount: 1000, note: "drobné", timestamp: new Date().toISOString(), cashierId: user.id, closureId: shift.id },
        }),
        /Doklad teď nelze vystavit/,
      );
      await go(app, "");
      await logOut(app);
    }));

  test("the register says the documents after the backup are missing; the series is raised, never lowered", { timeout: STEP }, () =>
    withScreenshot(app, "restore-numbers-raise", async () => {
      // Told where the manager lands, before any sale.
      await logIn(app, MANAGER);
      await waitForText(app, '[data-testid="numbering-notice"]', "Doklady vystavené po vytvoření obnovené zálohy");
      await go(app, "settings/backup");
      await waitForText(app, '[data-testid="numbering-notice"]', "Doklady vystavené po vytvoření obnovené zálohy");
      await waitForText(app, '[data-testid="numbering-notice"]', "Do kontroly pokladna nevystaví žádný doklad.");
      await click(app, '[data-testid="numbering-notice-open"]');
      await waitFor(async () => (await path(app)) === "/settings/sequences", { timeoutMs: WAIT, what: "the numbering screen" });
      await waitForText(app, '[data-testid="document-number-SALE"]', printed[0]);
      await waitForText(app, '[data-testid="numbering-notice"]', "Auditní log začíná až");

      // Lower than the last number held: refused in Czech, nothing changed.
      const row = '[data-testid="document-number-SALE"]';
      await type(app, `${row} [data-testid="document-number-input"]`, "1");
      await click(app, `${row} [data-testid="document-number-raise"]`);
      await waitForText(
        app,
        '[data-testid="document-number-refusal"]',
        `Číselnou řadu ${series} nelze snížit: poslední vydané číslo je ${printed[0]}, nové číslo musí být vyšší.`,
      );
      // Past the last paper receipt.
      await type(app, `${row} [data-testid="document-number-input"]`, "3", { clear: true });
      await click(app, `${row} [data-testid="document-number-raise"]`);
      await waitForText(app, '[data-testid="document-number-raised"]', `Řada ${series} pokračuje po čísle 3: další doklad dostane číslo 4.`);
      await waitForText(app, row, printed[2]);
      await screenshotNow(app, "restore-numbers-raised.png");
      assert.equal(await count(app, '[data-testid="document-number-refusal"]'), 0);

      await click(app, '[data-testid="numbering-notice-confirm"]');
      await waitFor(async () => (await count(app, '[data-testid="numbering-notice"]')) === 0, {
        timeoutMs: WAIT,
        what: "the notice to go once the numbers are checked",
      });
      const raised = (await call(app, "list_audit_logs", { limit: 10, offset: 0 })).find((e) => e.action === "DOCUMENT_NUMBER_RAISED");
      assert.equal(raised?.severity, "WARN");
      assert.equal(JSON.parse(raised.details_json).sequenceNumber, printed[2]);
    }));

  test("the refused receipt, pressed again, gets a number never printed before", { timeout: STEP }, () =>
    withScreenshot(app, "restore-numbers-next", async () => {
    await go(app, "register");
    await element(app, sel("finish-btn"));
    assert.equal(await count(app, sel("register-numbering-notice")), 0, "the notice is gone once checked");
    await click(app, sel("finish-btn"));
    await element(app, sel("receipt-preview"), { contains: "NÁVRH" });
    await click(app, sel("finish-confirm-btn"));
    await waitEmptyCart(app);
    const [sale] = (await call(app, "search_sales", {
      filter: { query: null, dateFrom: null, dateTo: null, cashier: null, customer: null },
      cursor: null,
      limit: 1,
    })).items;
    const next = sale.sequenceNumber;
    assert.equal(next, `${series}-0004`);
    assert.ok(!printed.includes(next));
    const numbers = (await call(app, "search_sales", {
      filter: { query: null, dateFrom: null, dateTo: null, cashier: null, customer: null },
      cursor: null,
      limit: 10,
    })).items.map((s) => s.sequenceNumber);
    assert.deepEqual([...numbers].sort(), [printed[0], next]);
    }));

  test("the audit screen names the date its trail starts from", { timeout: STEP }, () =>
    withScreenshot(app, "restore-numbers-audit", async () => {
      await go(app, "settings/audit");
      const total = (await call(app, "verify_audit_log")).total_records;
      const [first] = await call(app, "list_audit_logs", { limit: 1, offset: total - 1 });
      const since = await shownTime(app, first.timestamp);
      await waitForText(app, '[data-testid="audit-trail-start"]', `Auditní log je veden od ${since}.`);
      assert.deepEqual(await shownText(app, '[data-testid="audit-trail-start"]'), [`Auditní log je veden od ${since}.`]);
    }));

  test("a trail made anew beside the shop's documents says that the earlier one is missing", { timeout: STEP }, async () => {
    await app.stop();
    app = undefined;
    rmSync(join(dataFolder(dirs), "audit.db"));
    app = await startApp({ dirs, env: { TZ: "Europe/Prague" } });
    await app.waitForPage();
    await logIn(app, MANAGER);
    await withScreenshot(app, "restore-numbers-trail-anew", async () => {
      await go(app, "settings/audit");
      const [first] = await call(app, "list_audit_logs", { limit: 1, offset: (await call(app, "verify_audit_log")).total_records - 1 });
      const since = await shownTime(app, first.timestamp);
      await waitForText(
        app,
        '[data-testid="audit-trail-start"]',
        `Předchozí auditní log chybí: tento log začíná ${since}, starší události a doklady v něm zapsány nejsou.`,
      );
      await waitForText(app, '[data-testid="audit-table"]', "AUDIT_TRAIL_MISSING");
      const missing = (await call(app, "list_audit_logs", { limit: 20, offset: 0 })).filter((e) => e.action === "AUDIT_TRAIL_MISSING");
      assert.equal(missing.length, 1);
      assert.equal(missing[0].severity, "CRITICAL");
    });
  });

  test("a restore over a damaged trail goes on and says the numbers since the backup could not be checked", { timeout: STEP }, () =>
    withScreenshot(app, "restore-numbers-damaged-trail", async () => {
      await go(app, "settings/backup");
      await click(app, '[data-testid="backup-now"]');
      await waitForText(app, '[data-testid="backup-message"]', "byla úspěšně vytvořena.");
      // The disk damages audit.db: its record of numbers can no longer be read.
      sqlite(join(dataFolder(dirs), "audit.db"), "DROP TABLE audit_number_highs;");
      await click(app, '[data-testid="backup-restore-row"]');
      await waitForText(app, '[data-testid="backup-restore-holds"]', "Poslední prodej v záloze:");
      await click(app, '[data-testid="backup-restore-confirm"]');
      await waitForText(app, '[data-testid="backup-message"]', "Obnova databáze byla úspěšně dokončena.");
      await waitFor(
        async () => (await app.execute("return performance.getEntriesByType('navigation')[0]?.type ?? null;")) === "reload",
        { timeoutMs: WAIT, what: "the page to reload" },
      );
      await app.waitForPage();
      await waitForText(
        app,
        '[data-testid="numbering-notice"]',
        "Auditní log se nepodařilo přečíst, a čísla již vydaných dokladů proto nebylo možné podle něj ověřit",
      );
      const entry = (await call(app, "list_audit_logs", { limit: 5, offset: 0 })).find((e) => e.action === "DATABASE_RESTORE_NUMBERS_UNCHECKED");
      assert.equal(entry?.severity, "CRITICAL");
    }));

  test("a trail whose first page the disk zeroed is kept aside at start and the register opens on a new one", { timeout: STEP }, async () => {
    // The notice of the restore before is done with: the one seen below is the start's own.
    await call(app, "confirm_document_numbers");
    await app.stop();
    app = undefined;
    const data = dataFolder(dirs);
    const fd = openSync(join(data, "audit.db"), "r+");
    writeSync(fd, Buffer.alloc(4096), 0, 4096, 0);
    closeSync(fd);
    app = await startApp({ dirs, env: { TZ: "Europe/Prague" } });
    await app.waitForPage();
    await logIn(app, MANAGER);
    await withScreenshot(app, "restore-numbers-trail-kept-aside", async () => {
      const kept = readdirSync(data).filter((name) => name.startsWith("audit_damaged_"));
      assert.equal(kept.length, 1, "the damaged trail is kept, never deleted");
      await waitForText(app, '[data-testid="numbering-notice"]', "Auditní log se nepodařilo přečíst");
      assert.ok(!(await shownText(app, '[data-testid="numbering-notice"]')).join(" ").includes("zálohy"), "no backup was restored");
      await go(app, "register");
      await waitForText(app, sel("register-numbering-notice"), "Auditní log se nepodařilo přečíst, a čísla dokladů proto nejsou ověřena");
      await go(app, "settings/audit");
      await waitForText(app, '[data-testid="audit-table"]', "AUDIT_TRAIL_MISSING");
      const [missing] = (await call(app, "list_audit_logs", { limit: 20, offset: 0 })).filter((e) => e.action === "AUDIT_TRAIL_MISSING");
      assert.equal(missing.severity, "CRITICAL");
      assert.equal(JSON.parse(missing.details_json).keptFile, kept[0]);
      await screenshotNow(app, "restore-numbers-trail-kept-aside.png");
    });
  });

  test("a restore onto a freshly set-up register shows the numbering notice, whatever the two clocks say", { timeout: STEP }, async () => {
    await app.stop();
    app = undefined;
    fresh = makeHome("talmeno-restore-fresh-");
    // The lost register's clock ran two days ahead of this one's: the backup's documents seem to
    // come after this register's trail began. That trail was begun by the new set-up and holds
    // none of them, so it vouches for no number of the backup.
    const ahead = join(fresh.root, "pokladna-napred.db");
    copyFileSync(backup, ahead);
    sqlite(
      ahead,
      `UPDATE sales SET timestamp = strftime('%Y-%m-%dT%H:%M:%fZ', timestamp, '+2 days');
       UPDATE closures SET opened_at = strftime('%Y-%m-%dT%H:%M:%fZ', opened_at, '+2 days');`,
    );
    app = await startApp({ dirs: fresh, env: { TZ: "Europe/Prague" } });
    await app.waitForPage();
    const shop = await setUpShop(app, MANAGER);
    await call(app, "authenticate_user", { id: shop.manager.id, pin: MANAGER.pin });
    const [begun] = await call(app, "list_audit_logs", { limit: 1, offset: (await call(app, "verify_audit_log")).total_records - 1 });
    const summary = await call(app, "read_backup_summary", { backupPath: ahead });
    assert.ok(summary.lastDocumentAt > begun.timestamp, "the backup's last document lies after the new trail began");
    await call(app, "restore_backup_import", { backupPath: ahead });
    await app.refresh();
    await app.waitForPage();
    await logIn(app, MANAGER);
    await withScreenshot(app, "restore-numbers-fresh-register", async () => {
      await waitForText(app, '[data-testid="numbering-notice"]', "Doklady vystavené po vytvoření obnovené zálohy");
      await go(app, "register");
      await waitForText(app, sel("register-numbering-notice"), "Vedoucí musí nejprve zkontrolovat čísla dokladů v Nastavení → Číselné řady");
      await screenshotNow(app, "restore-numbers-fresh-register.png");
      const [restore] = (await call(app, "list_audit_logs", { limit: 20, offset: 0 })).filter((e) => e.action === "DATABASE_RESTORE");
      const details = JSON.parse(restore.details_json);
      assert.equal(details.lastDocumentNumber, printed[0]);
      assert.equal(details.lastDocumentAt, summary.lastDocumentAt);
    });
  });
});
