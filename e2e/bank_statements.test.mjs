// Statements of other Czech banks imported from the bank screen of a test build: a Komerční banka
// statement, whose header writes the shop's account in the format's internal order, settles the
// shop's QR payment and names no other account; a Česká spořitelna statement, whose own code 4
// reverses a credit, takes that credit's part of the QR payment back and warns once; and a
// download naming the shop's prefixed account by its number alone settles too. The QR payments
// are written straight into the database.
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, test } from "node:test";
import { click, dialogAnswered, go, logIn, shownText, waitForText } from "./lib/backoffice.mjs";
import { APP_ID, STEP_TIMEOUT, withScreenshot } from "./lib/harness.mjs";
import { shopForSuite } from "./lib/shop_fixture.mjs";
import { sqlite } from "./lib/sqlite.mjs";
import { fioStatement, gpcCredit as credit, windows1250 } from "./lib/standins.mjs";

const MANAGER = { name: "Vedoucí Výpisů", pin: "4712" };

describe("statements of other banks from the window", { timeout: 10 * 60_000 }, () => {
  const fixture = shopForSuite({ prefix: "talmeno-statements-", bank: true, dialogs: true });
  const app = fixture.app;
  const sql = (statement) => sqlite(join(fixture.dirs.dataHome, APP_ID, "pos.db"), statement).trim();
  const call = async (command, args = {}) => {
    const r = await app.invoke(command, args);
    assert.ok(r.ok, `${command}: ${r.error}`);
    return r.value;
  };
  const one = (text) => text.replace(/\s+/g, " ");
  const importFromScreen = async (name, lines) => {
    const file = join(fixture.dirs.root, name);
    writeFileSync(file, windows1250(lines.join("\r\n") + "\r\n"));
    await go(app, "reports/bank-sync");
    await waitForText(app, '[data-testid="bank-sync-screen"]', "Bankovní synchronizace");
    fixture.answerNextDialog(file);
    await click(app, '[data-testid="bank-import"]');
    await dialogAnswered(app, fixture.answers);
  };
  const pending = (id, amount, vs) =>
    sql(`INSERT INTO payments (id, method, amount, timestamp, qr_status, vs) VALUES ('${id}', 'QR', ${amount}, '2025-06-14T09:00:00Z', 'PENDING', '${vs}')`);

  test("a Komerční banka statement settles the shop's QR payment", { timeout: STEP_TIMEOUT }, () =>
    withScreenshot(app, "statements-kb", async () => {
      const manager = await call("add_user", { data: { name: MANAGER.name, role: "MANAGER", pin: MANAGER.pin } });
      await call("authenticate_user", { id: manager.id, pin: MANAGER.pin });
      // 115-214740207/0100, which the header writes as 7204021470000115.
      await call("update_bank_settings", { data: { merchantIban: "CZ2201000001150214740207", fioApiToken: null } });
      pending("qr-kb", 30000, "2025061601");
      await logIn(app, MANAGER);
      await importFromScreen("kb.gpc", [
        "0747204021470000115AAAAAAA AAAA AAAAAAA30082200000000000000+00000000000000+000000000000000000000000000000171310822CZ220100MB",
        credit({ document: "0000000008001", amount: "000000030000", vs: "2025061601", name: "Petr Malý", date: "150625" }),
      ]);
      await waitForText(app, '[data-testid="bank-sync-text"]', "Úspěšně naimportována 1 nová transakce a automaticky spárována 1 platba.");
      assert.deepEqual(await shownText(app, '[data-testid="bank-sync-notice"]'), []);
      assert.equal(sql("SELECT account || ':' || matching_status FROM bank_transactions WHERE vs = '2025061601'"), "1150214740207:MATCHED");
      assert.equal(sql("SELECT qr_status FROM payments WHERE id = 'qr-kb'"), "MATCHED");
    }));

  test("a Česká spořitelna reversal of a settled credit takes its part back and warns once", { timeout: STEP_TIMEOUT }, () =>
    withScreenshot(app, "statements-cs", async () => {
      await call("update_bank_settings", { data: { merchantIban: "CZ6508000000192000145399", fioApiToken: null } });
      pending("qr-cs", 20000, "2025061602");
      await importFromScreen("cs.gpc", [
        `0740000192000145399${"Talmeno s.r.o.".padEnd(20)}140625${"0".repeat(14)}+${"0".repeat(14)}+`,
        credit({ document: "0000000008101", amount: "000000010000", vs: "2025061602", name: "Eva Velká", date: "150625" }),
        credit({ document: "0000000008102", amount: "000000010000", vs: "2025061602", name: "Eva Velká", date: "150625" }),
        credit({ document: "0000000008103", amount: "000000010000", vs: "2025061602", name: "Eva Velká", date: "160625", code: "4" }),
        credit({ document: "0000000008104", amount: "000000001000", vs: "0000000000", name: "Banka", date: "160625", code: "3" }),
      ]);
      await waitForText(app, '[data-testid="bank-sync-text"]', "Úspěšně naimportovány 3 nové transakce a automaticky spárovány 2 platby.");
      assert.deepEqual((await shownText(app, '[data-testid="bank-sync-notice"]')).map(one), ["Přeskočeno: 1 storno."]);
      assert.deepEqual((await shownText(app, '[data-testid="bank-sync-warning"]')).map(one), [
        "Storno příchozí platby 100,00 Kč s VS 2025061602 ze dne 15. 6. 2025: tato platba uhradila QR platbu. Peníze se vrátily plátci, QR platba je uhrazena jen zčásti (zbývá uhradit 100,00 Kč).",
      ]);
      assert.equal(sql("SELECT qr_status FROM payments WHERE id = 'qr-cs'"), "PARTIALLY_MATCHED");
    }));

  test("a download naming the shop's prefixed account by its number alone settles", { timeout: STEP_TIMEOUT }, () =>
    withScreenshot(app, "statements-prefix", async () => {
      await call("update_bank_settings", { data: { merchantIban: "CZ6508000000192000145399", fioApiToken: "prefix" } });
      pending("qr-prefix", 25000, "2025061603");
      const today = new Date().toISOString().slice(0, 10);
      const body = JSON.parse(fioStatement([{ 22: 28001, 0: `${today}+0100`, 1: 250, 14: "CZK", 5: "2025061603" }]));
      body.accountStatement.info = { accountId: "2000145399", bankId: "0800", currency: "CZK" };
      fixture.bank.respond = () => ({ status: 200, body: JSON.stringify(body) });
      await go(app, "reports/bank-sync");
      await waitForText(app, '[data-testid="bank-sync-screen"]', "Bankovní synchronizace");
      await click(app, '[data-testid="bank-sync"]');
      await waitForText(app, '[data-testid="bank-sync-text"]', "Synchronizace úspěšná.");
      assert.deepEqual(await shownText(app, '[data-testid="bank-sync-warning"]'), []);
      assert.equal(sql("SELECT account || ':' || matching_status FROM bank_transactions WHERE id = '28001'"), "192000145399:MATCHED");
      assert.equal(sql("SELECT qr_status FROM payments WHERE id = 'qr-prefix'"), "MATCHED");
    }));
});
