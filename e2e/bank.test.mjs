// The bank in the real window of a test build: a statement file settles a stored QR payment,
// the movement list shows it matched and takes the ignore mark and back, and a download from a
// loopback stand-in of the bank API (POS_TEST_FIO_URL, trusted through POS_TEST_CA_FILE) adds
// movements. Then from the screens: the shop's IBAN checked, a statement of two accounts with a
// line it cannot read, a reversal of money that settled a payment, a download after months
// without one (the stand-in refuses, as the bank does, a period reaching back more than 90
// days), another account's movement beside one stored before accounts were read, the token
// check and the bank's refusals (fioRules: an unknown token 500, a second request within 30 s
// 409), and the movement list at 1024 × 768 with an ignore mark the database refuses. The QR
// payments are written straight into the database.
import assert from "node:assert/strict";
import { readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { before, describe, test } from "node:test";
import { choose, click, dialogAnswered, fieldMessage, go, logIn, shownText, type, WAIT, waitForText } from "./lib/backoffice.mjs";
import { APP_ID, STEP_TIMEOUT, waitFor, withScreenshot } from "./lib/harness.mjs";
import { shopForSuite } from "./lib/shop_fixture.mjs";
import { sqlite } from "./lib/sqlite.mjs";
import { fioRules, fioStatement, gpcCredit as credit, gpcDate, windows1250 } from "./lib/standins.mjs";

const MANAGER = { name: "Vedoucí Banková", pin: "4711" };
const TOKEN = "fio/token?#..";

describe("the bank from the window", { timeout: 10 * 60_000 }, () => {
  const shop = shopForSuite({ prefix: "talmeno-bank-", bank: true, dialogs: true, manager: MANAGER, shop: null });
  const app = shop.app;
  let work;
  let bank;
  let requests;
  let answer = { status: 200, body: "{}" };
  let dialogAnswers;
  before(() => {
    ({ bank, answers: dialogAnswers } = shop);
    work = shop.dirs.root;
    requests = bank.requests;
    bank.respond = () => answer;
  });
  const db = () => join(app.dirs.dataHome, APP_ID, "pos.db");
  const sql = (statement) => sqlite(db(), statement).trim();

  const call = async (command, args = {}) => {
    const r = await app.invoke(command, args);
    assert.ok(r.ok, `${command}: ${r.error}`);
    return r.value;
  };
  const noFilter = { query: null, dateFrom: null, dateTo: null, status: null };
  const find = async (query) => (await call("search_bank_transactions", { query: { ...noFilter, ...query }, cursor: null, limit: 20 })).items;

  test("a manager imports a statement whose credit settles a QR payment", { timeout: STEP_TIMEOUT }, () =>
    withScreenshot(app, "bank-import", async () => {
      sql("INSERT INTO payments (id, method, amount, timestamp, qr_status, vs) VALUES ('qr-e2e', 'QR', 48900, '2025-06-02T09:15:00Z', 'PENDING', '2025060201')");
      const file = join(work, "vypis.gpc");
      const lines = [
        credit({ document: "0000000009001", amount: "000000048900", vs: "2025060201", name: "Šárka Řížková", date: "030625" }),
        "078Platba za objednávku",
        credit({ document: "0000000009002", amount: "000000001000", vs: "0000000777", name: "Jiný plátce", date: "030625" }),
      ];
      writeFileSync(file, windows1250(lines.join("\r\n") + "\r\n"));
      assert.deepEqual(await call("import_gpc_file", { filePath: file }), { insertedCount: 2, matchedCount: 1, notices: [], warnings: [] });

      const [movement] = await find({ query: "2025060201" });
      assert.equal(movement.id, "9001");
      assert.equal(movement.matchStatus, "MATCHED");
      assert.equal(movement.matchedAmount, 48900);
      assert.equal(movement.messageForRecipient, "Šárka Řížková Platba za objednávku");
      assert.deepEqual(movement.matches, [{ paymentId: "qr-e2e", saleId: null, saleSequenceNumber: null, amount: 48900, paymentStatus: "MATCHED" }]);
      assert.deepEqual([movement.account, movement.isOwnAccount], [null, true]);
      const status = sql("SELECT qr_status FROM payments WHERE id = 'qr-e2e'");
      assert.equal(status, "MATCHED");
    }));

  test("the movement takes the ignore mark and loses it again", { timeout: STEP_TIMEOUT }, () =>
    withScreenshot(app, "bank-ignore", async () => {
      assert.equal(await call("set_bank_transaction_ignored", { id: "9001", isIgnored: true }), null);
      assert.deepEqual((await find({ status: "IGNORED" })).map((m) => m.id), ["9001"]);
      assert.equal(await call("set_bank_transaction_ignored", { id: "9001", isIgnored: false }), null);
      assert.deepEqual((await find({ status: "IGNORED" })).map((m) => m.id), []);
      assert.equal((await find({ query: "2025060201" }))[0].matchStatus, "MATCHED");
      const [entry] = await call("list_audit_logs", { limit: 1, offset: 0 });
      assert.equal(entry.action, "BANK_TRANSACTION_UPDATED");
      assert.equal(entry.details_json, '{"isIgnored":false,"transactionId":"9001"}');
    }));

  test("a download from the bank adds movements", { timeout: STEP_TIMEOUT }, () =>
    withScreenshot(app, "bank-sync", async () => {
      await call("update_bank_settings", { data: { merchantIban: null, fioApiToken: TOKEN } });
      answer = {
        status: 200,
        body: fioStatement([
          { 22: 26001, 0: "2025-06-04+0200", 1: 120.5, 14: "CZK", 5: "0042", 16: "Nájem" },
          { 22: 26002, 0: "2025-06-04+0200", 1: 15, 14: "EUR", 2: "2900123456/2010" },
          { 22: 26003, 0: "2025-06-04+0200", 1: -99 },
        ]),
      };
      assert.deepEqual(await call("sync_fio_transactions"), { insertedCount: 2, matchedCount: 0, notices: [], warnings: [] });
      assert.equal(requests.length, 1);
      assert.match(requests[0], /^\/v1\/rest\/periods\/fio%2Ftoken%3F%23%2E%2E\/\d{4}-\d{2}-\d{2}\/\d{4}-\d{2}-\d{2}\/transactions\.json$/);
      const [rent] = await find({ query: "Nájem" });
      assert.deepEqual([rent.id, rent.amount, rent.vs, rent.matchStatus], ["26001", 12050, "42", "UNMATCHED"]);
      const [euro] = await find({ query: "29001234562010" });
      assert.equal(euro.currency, "EUR");
      // The bank's refusal of a second download so soon never reaches it: the guard answers.
      assert.deepEqual(await call("sync_fio_transactions"), { insertedCount: 0, matchedCount: 0, notices: [], warnings: [] });
      assert.equal(requests.length, 1);
      const log = readFileSync(join(app.dirs.dataHome, APP_ID, "logs", "talmeno-pos.log"), "utf8");
      assert.ok(!log.includes(TOKEN) && !log.includes("fio%2Ftoken"), "the token reached the log");
    }));
  // ---- from the screens -----------------------------------------------------------------------

  const SHOP_IBAN = "CZ8620100000002900123456";
  const header = (account) => `074${account}${"Talmeno s.r.o.".padEnd(20)}140625${"0".repeat(14)}+${"0".repeat(14)}+`;
  const importFromScreen = async (name, lines) => {
    const file = join(work, name);
    writeFileSync(file, windows1250(lines.join("\r\n") + "\r\n"));
    await go(app, "reports/bank-sync");
    await waitForText(app, '[data-testid="bank-sync-screen"]', "Bankovní synchronizace");
    writeFileSync(dialogAnswers, `${file}\n`);
    await click(app, '[data-testid="bank-import"]');
    await dialogAnswered(app, dialogAnswers);
  };
  const one = (text) => text.replace(/\s+/g, " ");

  test("the shop's IBAN is kept in its electronic form and a wrong one refused", { timeout: STEP_TIMEOUT }, () =>
    withScreenshot(app, "bank-iban", async () => {
      await logIn(app, MANAGER);
      await go(app, "settings/bank");
      await type(app, '[data-testid="bank-iban"]', "CZ87 2010 0000 0029 0012 3456", { clear: true });
      await click(app, '[data-testid="bank-save"]');
      await waitFor(async () => (await fieldMessage(app, '[data-testid="bank-iban"]')) !== null, { timeoutMs: WAIT, what: "the IBAN's message" });
      assert.equal(await fieldMessage(app, '[data-testid="bank-iban"]'), "IBAN není platný: nesouhlasí kontrolní číslice. Zkontrolujte, zda je opsaný správně.");
      assert.equal((await call("get_bank_settings")).merchantIban, null);
      // Right check digits do not make up for the registry's length or account form of the country.
      await type(app, '[data-testid="bank-iban"]', "AT33 1904 3002 3457 3201 1", { clear: true });
      await click(app, '[data-testid="bank-save"]');
      await waitFor(async () => (await fieldMessage(app, '[data-testid="bank-iban"]')) === "IBAN země AT má 20 znaků, zadaný jich má 21.", { timeoutMs: WAIT, what: "the length's message" });
      const lettered = await app.invoke("update_bank_settings", { data: { merchantIban: "CZ72 0800 A000 1920 0014 5399", fioApiToken: null } });
      assert.equal(lettered.error, "IBAN země CZ nemá správný tvar: na 9. místě smí být jen číslice. Zkontrolujte, zda je opsaný správně.");
      const domestic = await app.invoke("update_bank_settings", { data: { merchantIban: "2900123456/2010", fioApiToken: null } });
      assert.equal(domestic.error, "Bankovní účet musí být zadán jako IBAN, například CZ65 0800 0000 1920 0014 5399.");

      await type(app, '[data-testid="bank-iban"]', "cz86 2010 0000 0029 0012 3456", { clear: true });
      await click(app, '[data-testid="bank-save"]');
      await waitFor(async () => (await call("get_bank_settings")).merchantIban === SHOP_IBAN, { timeoutMs: WAIT, what: "the IBAN saved" });
    }));

  test("a statement of two accounts, a bank's signed layout and a line it cannot read", { timeout: STEP_TIMEOUT }, () =>
    withScreenshot(app, "bank-two-accounts", async () => {
      sql(
        "INSERT INTO payments (id, method, amount, timestamp, qr_status, vs) VALUES " +
          "('qr-own', 'QR', 30000, '2025-06-14T09:00:00Z', 'PENDING', '2025061501'), " +
          "('qr-other', 'QR', 20000, '2025-06-14T09:00:00Z', 'PENDING', '2025061502')",
      );
      await importFromScreen("dva-ucty.gpc", [
        header("0000002900123456"),
        credit({ document: "0000000007001", amount: "000000030000", vs: "2025061501", name: "Petr Malý", date: "150625" }),
        header("0000000019000111"),
        credit({ document: "0000000007001", amount: "000000020000", vs: "2025061502", name: "Eva Velká", date: "150625" }),
        credit({ document: "0000000007002", amount: "+00000005000", vs: "0000000000", name: "Znaménko", date: "150625", code: " " }),
        "PREHLED POHYBU NA UCTU",
        credit({ document: "0000000007003", amount: "0000000O2500", vs: "0000000000", name: "Písmeno", date: "150625" }),
      ]);
      await waitForText(app, '[data-testid="bank-sync-text"]', "Úspěšně naimportovány 3 nové transakce a automaticky spárována 1 platba.");
      assert.deepEqual((await shownText(app, '[data-testid="bank-sync-notice"]')).map(one), [
        "2 řádky nešlo přečíst a nebyly naimportovány (řádek 6; řádek 7: částku nelze přečíst).",
        "2 pohyby účtu 19000111, který není účtem obchodu v nastavení: uloženy, QR platby ale nehradí.",
      ]);
      assert.equal(sql("SELECT group_concat(id || ':' || amount || ':' || account, ' ') FROM (SELECT * FROM bank_transactions WHERE id LIKE '700%' ORDER BY id, account)"),
        "7001:20000:19000111 7001:30000:2900123456 7002:5000:19000111");
      assert.equal(sql("SELECT group_concat(qr_status, ' ') FROM (SELECT qr_status FROM payments WHERE id IN ('qr-own', 'qr-other') ORDER BY id)"), "PENDING MATCHED");
      assert.equal(sql("SELECT COUNT(*) FROM bank_transactions WHERE id = '7003'"), "0");

      // A file in which nothing could be read is refused, not answered with nothing new.
      await importFromScreen("prazdny.gpc", ["Datum;Castka;VS"]);
      await waitForText(app, '[data-testid="bank-sync-result"]', "Chyba importu: Soubor neobsahuje žádný čitelný bankovní pohyb");
    }));

  test("a reversal of money that settled a QR payment is shown", { timeout: STEP_TIMEOUT }, () =>
    withScreenshot(app, "bank-reversal", async () => {
      await importFromScreen("storno.gpc", [
        header("0000002900123456"),
        credit({ document: "0000000007099", amount: "000000030000", vs: "2025061501", name: "Petr Malý", date: "160625", code: "5" }),
        credit({ document: "0000000007098", amount: "000000001000", vs: "0000000000", name: "Banka", date: "160625", code: "1" }),
      ]);
      await waitForText(app, '[data-testid="bank-sync-text"]', "Úspěšně naimportována 1 nová transakce");
      assert.deepEqual((await shownText(app, '[data-testid="bank-sync-notice"]')).map(one), ["Přeskočeno: 1 odchozí platba."]);
      assert.deepEqual((await shownText(app, '[data-testid="bank-sync-warning"]')).map(one), [
        "Storno příchozí platby 300,00 Kč s VS 2025061501 ze dne 15. 6. 2025: tato platba uhradila QR platbu. Peníze se vrátily plátci, QR platba už není uhrazena (zbývá uhradit 300,00 Kč).",
      ]);
      assert.equal(sql("SELECT qr_status FROM payments WHERE id = 'qr-own'"), "PENDING");
      assert.equal(sql("SELECT amount FROM bank_transactions WHERE id = '7099'"), "-30000");
    }));

  test("after a reversing import the movements list and the receipt no longer say paid", { timeout: STEP_TIMEOUT }, () =>
    withScreenshot(app, "bank-reversal-receipt", async () => {
      // Ids as the register makes them: the screens check them.
      const [PERIOD, CLOSURE, PAYMENT, SALE] = ["f1", "f2", "f3", "f4"].map((n) => `0193a1b2-0000-7000-8000-0000000000${n}`);
      const manager = sql("SELECT id FROM users WHERE role = 'MANAGER' ORDER BY id LIMIT 1");
      const now = new Date().toISOString();
      sql(
        "INSERT INTO fiscal_periods (id, code, name, start_date, end_date, status) VALUES " +
          `('${PERIOD}', 'RV', 'Storno', '2000-01-01T00:00:00Z', '2099-12-31T23:59:59Z', 'OPEN'); ` +
          "INSERT INTO closures (id, sequence_number, status, opened_at, opened_by, fiscal_period_id, starting_cash) " +
          `VALUES ('${CLOSURE}', 'UZ-RV-0001', 'OPEN', '${now}', '${manager}', '${PERIOD}', 0); ` +
          "INSERT INTO payments (id, method, amount, timestamp, qr_status, vs) " +
          `VALUES ('${PAYMENT}', 'QR', 45000, '${now}', 'PENDING', '2025121899'); ` +
          "INSERT INTO sales (id, sequence_number, timestamp, total_amount, transaction_type, cashier_id, closure_id) " +
          `VALUES ('${SALE}', 'PRO-RV-0001', '${now}', 45000, 'SALE', '${manager}', '${CLOSURE}'); ` +
          `INSERT INTO sale_payments (sale_id, payment_id, allocated_amount) VALUES ('${SALE}', '${PAYMENT}', 45000)`,
      );
      const today = gpcDate(new Date());
      await importFromScreen("platba.gpc", [
        header("0000002900123456"),
        credit({ document: "0000000007201", amount: "000000045000", vs: "2025121899", name: "Jana Nová", date: today }),
      ]);
      await waitForText(app, '[data-testid="bank-sync-text"]', "automaticky spárována 1 platba");
      await go(app, `sales/${SALE}`);
      await waitForText(app, '[data-testid="sale-payment-row"]', "Uhrazeno");

      await importFromScreen("storno-dnes.gpc", [
        header("0000002900123456"),
        credit({ document: "0000000007202", amount: "000000045000", vs: "2025121899", name: "Jana Nová", date: today, code: "5" }),
      ]);
      await waitForText(app, '[data-testid="bank-sync-warning"]', "QR platba už není uhrazena (zbývá uhradit 450,00 Kč)");

      await go(app, "reports/bank-transactions");
      const row = (id) => `[data-testid="bank-row"][data-id="${id}"][data-account="2900123456"]`;
      await waitForText(app, `${row("7201")} [data-testid="bank-status"]`, "Stornováno");
      assert.deepEqual(await shownText(app, `${row("7202")} [data-testid="bank-status"]`), ["Storno"]);
      assert.deepEqual(await shownText(app, `${row("7201")} [data-testid="bank-match-manual"]`), []);

      await go(app, `sales/${SALE}`);
      await waitForText(app, '[data-testid="sale-qr-reversed"]', "Banka platbu stornovala, plátci vráceno 450,00");
      const [payment] = (await shownText(app, '[data-testid="sale-payment-row"]')).map(one);
      assert.match(payment, /Čeká na platbu/);
      assert.doesNotMatch(payment, /Uhrazeno/);
    }));

  test("after months without a download the sync asks the 90 days the bank serves and names the gap", { timeout: STEP_TIMEOUT }, () =>
    withScreenshot(app, "bank-window", async () => {
      const day = (offset) => new Date(Date.now() + offset * 86_400_000).toISOString().slice(0, 10);
      const oldest = day(-89);
      // As the bank does: a period that starts before today minus 89 days needs strong authorisation.
      bank.respond = (url) => {
        const from = /\/(\d{4}-\d{2}-\d{2})\/\d{4}-\d{2}-\d{2}\/transactions\.json$/.exec(url)?.[1] ?? "";
        return from < oldest
          ? { status: 422, body: '{"errorCode":422,"message":"Data starší 90 dní vyžadují silné ověření."}' }
          : { status: 200, body: fioStatement([]) };
      };
      requests.length = 0;
      sql(`DELETE FROM bank_sync_logs; INSERT INTO bank_sync_logs (id, started_at, finished_at, status, new_transactions_count) VALUES ('old', '${day(-200)}T08:00:00Z', '${day(-200)}T08:00:05Z', 'SUCCESS', 0)`);
      await go(app, "reports/bank-sync");
      await click(app, '[data-testid="bank-sync"]');
      await waitForText(app, '[data-testid="bank-sync-text"]', "Synchronizace úspěšná. Staženo 0 nových transakcí");
      const [warning] = (await shownText(app, '[data-testid="bank-sync-warning"]')).map(one);
      assert.match(warning, /^Poslední úspěšná synchronizace proběhla .+ Banka bez silného ověření vydá pohyby nejvýše 90 dní nazpět, proto byly staženy pohyby od .+ doplňte importem výpisu GPC\.$/);
      assert.equal(requests.length, 1);
      assert.ok(requests[0].includes(`/${oldest}/${day(0)}/`), requests[0]);

      // A success stored while the clock ran ahead holds nothing back.
      requests.length = 0;
      sql(`DELETE FROM bank_sync_logs; INSERT INTO bank_sync_logs (id, started_at, finished_at, status, new_transactions_count) VALUES ('ahead', '${day(30)}T08:00:00Z', '${day(30)}T08:00:05Z', 'SUCCESS', 0)`);
      assert.deepEqual(await call("sync_fio_transactions"), { insertedCount: 0, matchedCount: 0, notices: [], warnings: [] });
      assert.equal(requests.length, 1);
      assert.ok(requests[0].includes(`/${oldest}/${day(0)}/`), requests[0]);
    }));

  test("the list names another account's movement, offers it no matching, and says when a payment was paid in part", { timeout: STEP_TIMEOUT }, () =>
    withScreenshot(app, "bank-accounts-list", async () => {
      // A movement stored before accounts were read, which paid a QR payment of 500 Kč in part;
      // another account's statement numbers a movement of its own alike.
      sql(
        "INSERT INTO payments (id, method, amount, timestamp, qr_status, vs) VALUES ('0193a1b2-0000-7000-8000-0000000000e1', 'QR', 50000, strftime('%Y-%m-%dT%H:%M:%SZ', 'now'), 'PENDING', '2025121801');" +
          "INSERT INTO bank_transactions (id, date, amount, currency, vs, sender_account, created_at) VALUES " +
          "('8001', date('now'), 40000, 'CZK', '2025121801', '1234567890', strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))",
      );
      await importFromScreen("cizi.gpc", [
        header("0000000019000111"),
        credit({ document: "0000000008001", amount: "000000099900", vs: "0000000077", name: "Cizí plátce", date: gpcDate(new Date()) }),
      ]);
      await waitForText(app, '[data-testid="bank-sync-text"]', "Úspěšně naimportována 1 nová transakce a automaticky spárována 1 platba.");
      assert.deepEqual((await shownText(app, '[data-testid="bank-sync-notice"]')).map(one), [
        "1 pohyb účtu 19000111, který není účtem obchodu v nastavení: uložen, QR platby ale nehradí.",
      ]);
      assert.equal(sql("SELECT qr_status FROM payments WHERE id = '0193a1b2-0000-7000-8000-0000000000e1'"), "PARTIALLY_MATCHED");
      assert.equal(sql("SELECT group_concat(account || ':' || amount || ':' || matching_status, ' ') FROM (SELECT * FROM bank_transactions WHERE id = '8001' ORDER BY account)"),
        ":40000:MATCHED 19000111:99900:UNMATCHED");

      await go(app, "reports/bank-transactions");
      const other = '[data-testid="bank-row"][data-id="8001"][data-account="19000111"]';
      const own = '[data-testid="bank-row"][data-id="8001"][data-account=""]';
      await waitForText(app, `${other} [data-testid="bank-status"]`, "Jiný účet");
      assert.deepEqual(await shownText(app, `${other} [data-testid="bank-account"]`), ["účet 19000111"]);
      assert.deepEqual(await shownText(app, `${other} [data-testid="bank-match-manual"]`), []);
      assert.deepEqual(await shownText(app, `${own} [data-testid="bank-status"]`), ["Částečně spárováno"]);
      assert.deepEqual(await shownText(app, `${own} [data-testid="bank-account"]`), []);
      // The status filter finds what the rows show: the other account's movement is none to
      // match, and the one that paid in part is partly matched, not matched.
      const accountsOf8001 = async (status) => (await find({ status })).filter((m) => m.id === "8001").map((m) => m.account);
      assert.deepEqual(await accountsOf8001("UNMATCHED"), []);
      assert.deepEqual(await accountsOf8001("PARTIALLY_MATCHED"), [null]);
      assert.deepEqual(await accountsOf8001("MATCHED"), []);

      // The ignore mark goes to the other account's movement alone.
      await click(app, `${other} [data-testid="bank-ignore"]`);
      await waitForText(app, `${other} [data-testid="bank-status"]`, "Ignorováno");
      assert.equal(sql("SELECT group_concat(account || ':' || matching_status, ' ') FROM (SELECT * FROM bank_transactions WHERE id = '8001' ORDER BY account)"),
        ":MATCHED 19000111:IGNORED");

      await choose(app, '[data-testid="bank-status-filter"]', "Částečně spárováno");
      await waitFor(async () => (await shownText(app, other)).length === 0, { timeoutMs: WAIT, what: "the filtered list" });
      assert.deepEqual(await shownText(app, `${own} [data-testid="bank-status"]`), ["Částečně spárováno"]);
    }));

  test("the token check moves no bookmark of the bank's, and the bank's refusals are told in Czech", { timeout: STEP_TIMEOUT }, () =>
    withScreenshot(app, "bank-refusals", async () => {
      const known = "platnytoken";
      const rules = fioRules({ tokens: [known], answer: () => ({ status: 200, body: fioStatement([]) }) });
      bank.respond = rules;
      requests.length = 0;
      await go(app, "settings/bank");
      await type(app, '[data-testid="bank-token"]', "neznamytoken", { clear: true });
      await click(app, '[data-testid="bank-test"]');
      await waitForText(app, '[data-testid="bank-status"]', "Token je neplatný nebo byl odmítnut.");
      const today = new Date().toISOString().slice(0, 10);
      assert.deepEqual(requests, [`/v1/rest/periods/neznamytoken/${today}/${today}/transactions.json`]);
      await type(app, '[data-testid="bank-token"]', known, { clear: true });
      await click(app, '[data-testid="bank-test"]');
      await waitForText(app, '[data-testid="bank-status"]', "Připojení k FIO API proběhlo úspěšně.");
      assert.equal(rules.bookmarks, 0);

      // A download within half a minute of the check is refused by the bank.
      await call("update_bank_settings", { data: { merchantIban: SHOP_IBAN, fioApiToken: known } });
      sql("DELETE FROM bank_sync_logs");
      await go(app, "reports/bank-sync");
      await click(app, '[data-testid="bank-sync"]');
      await waitForText(app, '[data-testid="bank-sync-result"]',
        "Chyba synchronizace: Banka Fio přijímá od jednoho tokenu nejvýše jeden dotaz za 30 sekund. Počkejte půl minuty a zkuste to znovu.");
      // A token the bank does not know or has not activated.
      await call("update_bank_settings", { data: { merchantIban: SHOP_IBAN, fioApiToken: "zrusenytoken" } });
      await click(app, '[data-testid="bank-sync"]');
      await waitForText(app, '[data-testid="bank-sync-result"]',
        "Chyba synchronizace: Banka Fio token odmítla: token je neplatný nebo není aktivní. Zkontrolujte ho v nastavení banky.");
      assert.equal(rules.bookmarks, 0);
    }));

  test("the movement list at 1024 × 768: numbers and buttons whole, no sideways scroll, a refused ignore mark in Czech", { timeout: STEP_TIMEOUT }, () =>
    withScreenshot(app, "bank-list-fit", async () => {
      sql(
        "INSERT INTO bank_transactions (id, date, amount, currency, vs, sender_account, message_for_recipient, created_at) VALUES " +
          "('fit-1', date('now'), 1234567, 'CZK', '2025121701', '1920001453990800', 'Úhrada faktury za dodávku zboží a služeb podle smlouvy číslo 2025/118', strftime('%Y-%m-%dT%H:%M:%SZ', 'now')), " +
          "('fit-2', date('now'), 50000, 'CZK', '9999999999', '2501234567/2010', NULL, strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))",
      );
      await app.setWindowRect({ width: 1024, height: 768 });
      await waitFor(async () => (await app.execute("return innerWidth;")) === 1024, { timeoutMs: WAIT, what: "a page 1024 px wide" });
      await go(app, "reports/bank-transactions");
      await waitForText(app, '[data-testid="bank-row"][data-id="fit-1"]', "2025121701");
      const fit = await app.execute(`
        const table = document.querySelector('[data-testid="bank-table"]');
        const lines = (el) => { const r = document.createRange(); r.selectNodeContents(el); return new Set([...r.getClientRects()].map((x) => Math.round(x.top))).size; };
        const cells = [...table.querySelectorAll('[data-testid="bank-vs"], [data-testid="bank-sender"], [data-testid="bank-amount"]')];
        const buttons = [...table.querySelectorAll("button")].map((b) => b.querySelector(".mantine-Button-label") ?? b);
        let sideways = 0;
        for (let el = table.parentElement; el && el !== document.body; el = el.parentElement) {
          const overflow = getComputedStyle(el).overflowX;
          if (overflow === "auto" || overflow === "scroll") sideways = Math.max(sideways, el.scrollWidth - el.clientWidth);
        }
        return {
          sideways,
          page: document.documentElement.scrollWidth - innerWidth,
          split: cells.filter((c) => lines(c) > 1).map((c) => c.textContent),
          cut: buttons.filter((b) => b.scrollWidth > b.clientWidth + 1 || lines(b) > 1).map((b) => b.textContent),
          buttons: buttons.length,
        };`);
      assert.ok(fit.sideways <= 0, `the table scrolls sideways by ${fit.sideways} px`);
      assert.ok(fit.page <= 0, `the page scrolls sideways by ${fit.page} px`);
      assert.deepEqual(fit.split, []);
      assert.deepEqual(fit.cut, []);
      assert.ok(fit.buttons >= 4, `${fit.buttons} buttons`);

      const row = '[data-testid="bank-row"][data-id="fit-2"]';
      sql("CREATE TRIGGER refuse_mark BEFORE UPDATE ON bank_transactions BEGIN SELECT RAISE(ABORT, 'zamítnuto'); END");
      await click(app, `${row} [data-testid="bank-ignore"]`);
      await waitForText(app, '[data-testid="bank-ignore-failure"]', "Pohyb se nepodařilo označit jako ignorovaný: ");
      assert.match((await shownText(app, '[data-testid="bank-ignore-failure"]'))[0], /zamítnuto$/);
      assert.deepEqual(await shownText(app, `${row} [data-testid="bank-status"]`), ["Ke spárování"]);
      sql("DROP TRIGGER refuse_mark");
      await click(app, `${row} [data-testid="bank-ignore"]`);
      await waitForText(app, `${row} [data-testid="bank-status"]`, "Ignorováno");
      assert.deepEqual(await shownText(app, '[data-testid="bank-ignore-failure"]'), []);
    }));
});
