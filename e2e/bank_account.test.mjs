// What the bank said is what the window shows: a download whose answer names another account
// than the shop's keeps its movement under that account, leaves the shop's QR payment unpaid and
// says so on the bank screen naming both accounts; a credit quoting a QR refund's symbol stays
// unmatched in the movement list; and with the bank unreachable the bank screen and the token
// check answer in Czech. The bank is a loopback stand-in (POS_TEST_FIO_URL, trusted through
// POS_TEST_CA_FILE); the QR payments are written straight into the database.
import assert from "node:assert/strict";
import { join } from "node:path";
import { before, describe, test } from "node:test";
import { click, go, logIn, shownText, type, waitForText } from "./lib/backoffice.mjs";
import { APP_ID, STEP_TIMEOUT, withScreenshot } from "./lib/harness.mjs";
import { shopForSuite } from "./lib/shop_fixture.mjs";
import { sqlite } from "./lib/sqlite.mjs";

const MANAGER = { name: "Vedoucí Účtová", pin: "4712" };
const SHOP_IBAN = "CZ8620100000002900123456";

// The bank's answer with the account it names in "info", as its manual shows it.
const statementOf = (info, movements) =>
  JSON.stringify({
    accountStatement: {
      info,
      transactionList: {
        transaction: movements.map((m) =>
          Object.fromEntries(Object.entries(m).map(([n, value]) => [`column${n}`, { value, name: "x", id: 0 }])),
        ),
      },
    },
  });

describe("the bank's account and refunds in the window", { timeout: 10 * 60_000 }, () => {
  const shop = shopForSuite({ prefix: "talmeno-bank-account-", bank: true, manager: MANAGER, shop: null });
  const app = shop.app;
  let bank;
  before(() => {
    bank = shop.bank;
  });
  const sql = (statement) => sqlite(join(app.dirs.dataHome, APP_ID, "pos.db"), statement).trim();
  const call = async (command, args = {}) => {
    const r = await app.invoke(command, args);
    assert.ok(r.ok, `${command}: ${r.error}`);
    return r.value;
  };
  const one = (text) => text.replace(/\s+/g, " ");
  const today = () => new Date().toISOString().slice(0, 10);

  test("a download naming another account keeps it there and says so naming both", { timeout: STEP_TIMEOUT }, () =>
    withScreenshot(app, "bank-other-account", async () => {
      await call("update_bank_settings", { data: { merchantIban: SHOP_IBAN, fioApiToken: "druhyucet" } });
      sql(
        "INSERT INTO payments (id, method, amount, timestamp, qr_status, vs) VALUES " +
          "('0193a1b2-0000-7000-8000-0000000000f1', 'QR', 25000, strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), 'PENDING', '2025121901')",
      );
      bank.respond = () => ({
        status: 200,
        body: statementOf({ accountId: "2000000000", bankId: "2010", currency: "CZK", iban: "CZ8220100000002000000000", bic: "FIOBCZPPXXX" }, [
          { 22: 27001, 0: `${today()}+0100`, 1: 250, 14: "CZK", 5: "2025121901", 16: "Za zboží" },
        ]),
      });
      await logIn(app, MANAGER);
      await go(app, "reports/bank-sync");
      await waitForText(app, '[data-testid="bank-sync-screen"]', "Bankovní synchronizace");
      await click(app, '[data-testid="bank-sync"]');
      await waitForText(app, '[data-testid="bank-sync-text"]', "Synchronizace úspěšná.");
      assert.deepEqual((await shownText(app, '[data-testid="bank-sync-warning"]')).map(one), [
        "Banka Fio poslala pohyby účtu 2000000000/2010, účet obchodu v nastavení banky je ale 2900123456/2010. " +
          "Pohyby byly uloženy jako pohyby účtu 2000000000/2010 a QR platby obchodu nehradí. Zkontrolujte token Fio API v nastavení banky.",
      ]);
      assert.equal(sql("SELECT account || ':' || matching_status FROM bank_transactions WHERE id = '27001'"), "2000000000:UNMATCHED");
      assert.equal(sql("SELECT qr_status FROM payments WHERE id = '0193a1b2-0000-7000-8000-0000000000f1'"), "PENDING");

      await go(app, "reports/bank-transactions");
      const row = '[data-testid="bank-row"][data-id="27001"][data-account="2000000000"]';
      await waitForText(app, `${row} [data-testid="bank-status"]`, "Jiný účet");
      assert.deepEqual(await shownText(app, `${row} [data-testid="bank-account"]`), ["účet 2000000000"]);
    }));

  test("a credit quoting a QR refund's symbol leaves the refund waiting and is listed unmatched", { timeout: STEP_TIMEOUT }, () =>
    withScreenshot(app, "bank-refund-symbol", async () => {
      // A sale's QR payment and a line of it refunded back to it, each with its own symbol.
      sql(
        "INSERT INTO payments (id, method, amount, timestamp, qr_status, vs, parent_payment_id) VALUES " +
          "('0193a1b2-0000-7000-8000-0000000000f2', 'QR', 50000, strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), 'PENDING', '2025121902', NULL), " +
          "('0193a1b2-0000-7000-8000-0000000000f3', 'QR', 3000, strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), 'PENDING', '2025121903', '0193a1b2-0000-7000-8000-0000000000f2');" +
          "DELETE FROM bank_sync_logs",
      );
      bank.respond = () => ({
        status: 200,
        body: statementOf({ accountId: "2900123456", bankId: "2010" }, [
          { 22: 27002, 0: `${today()}+0100`, 1: 30, 14: "CZK", 5: "2025121903", 16: "Vratka?" },
          { 22: 27003, 0: `${today()}+0100`, 1: 500, 14: "CZK", 5: "2025121902", 16: "Nákup" },
        ]),
      });
      await go(app, "reports/bank-sync");
      await click(app, '[data-testid="bank-sync"]');
      await waitForText(app, '[data-testid="bank-sync-text"]', "Synchronizace úspěšná. Staženy 2 nové transakce");
      assert.equal(sql("SELECT group_concat(id || ':' || qr_status, ' ') FROM (SELECT * FROM payments WHERE id LIKE '%f2' OR id LIKE '%f3' ORDER BY id)"),
        "0193a1b2-0000-7000-8000-0000000000f2:MATCHED 0193a1b2-0000-7000-8000-0000000000f3:PENDING");

      await go(app, "reports/bank-transactions");
      const credit = '[data-testid="bank-row"][data-id="27002"]';
      await waitForText(app, `${credit} [data-testid="bank-status"]`, "Ke spárování");
      await waitForText(app, '[data-testid="bank-row"][data-id="27003"] [data-testid="bank-status"]', "Spárováno");
    }));

  test("with the bank unreachable the bank screen and the token check answer in Czech", { timeout: STEP_TIMEOUT }, () =>
    withScreenshot(app, "bank-unreachable", async () => {
      // Nothing listens on the port any more: the connection is refused.
      bank.close();
      sql("DELETE FROM bank_sync_logs");
      const reason =
        "Spojení s bankou Fio selhalo: banka je nedostupná, neodpověděla včas nebo se nepodařilo ověřit její šifrované spojení.";
      await go(app, "reports/bank-sync");
      await click(app, '[data-testid="bank-sync"]');
      await waitForText(app, '[data-testid="bank-sync-result"]', `Chyba synchronizace: ${reason}`);
      await go(app, "settings/bank");
      await type(app, '[data-testid="bank-token"]', "jinytoken", { clear: true });
      await click(app, '[data-testid="bank-test"]');
      await waitForText(app, '[data-testid="bank-status"]', `Chyba ověření: ${reason}`);
    }));
});
