// The bank in the real window of a test build: a statement file settles a stored QR payment,
// the movement list shows it matched and takes the ignore mark and back, and a download from a
// loopback stand-in of the bank API (POS_TEST_FIO_URL, trusted through POS_TEST_CA_FILE) adds
// movements. Until the register's checkout stores QR payments, the payment is written straight
// into the database.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { APP_ID, appForSuite, STEP_TIMEOUT, withScreenshot } from "./lib/harness.mjs";
import { BankApi, fioStatement, gpcCredit as credit, makeCertificates, windows1250 } from "./lib/standins.mjs";

const MANAGER = { name: "Vedoucí Banková", pin: "4711" };
const TOKEN = "fio/token?#..";

describe("the bank from the window", { timeout: 10 * 60_000 }, () => {
  const work = mkdtempSync(join(tmpdir(), "talmeno-bank-"));
  const certs = makeCertificates(work);
  const bank = new BankApi(certs);
  const requests = bank.requests;
  let answer = { status: 200, body: "{}" };
  bank.respond = () => answer;
  before(() => bank.listen());
  after(() => {
    bank.close();
    rmSync(work, { recursive: true, force: true });
  });
  const app = appForSuite({
    env: {
      get POS_TEST_FIO_URL() {
        return `https://127.0.0.1:${bank.server.address().port}`;
      },
      POS_TEST_CA_FILE: certs.ca,
    },
  });

  const call = async (command, args = {}) => {
    const r = await app.invoke(command, args);
    assert.ok(r.ok, `${command}: ${r.error}`);
    return r.value;
  };
  const noFilter = { query: null, dateFrom: null, dateTo: null, status: null };
  const find = async (query) => (await call("search_bank_transactions", { query: { ...noFilter, ...query }, cursor: null, limit: 20 })).items;

  test("a manager imports a statement whose credit settles a QR payment", { timeout: STEP_TIMEOUT }, () =>
    withScreenshot(app, "bank-import", async () => {
      const manager = await call("add_user", { data: { name: MANAGER.name, role: "MANAGER", pin: MANAGER.pin } });
      await call("authenticate_user", { id: manager.id, pin: MANAGER.pin });
      const db = join(app.dirs.dataHome, APP_ID, "pos.db");
      execFileSync("sqlite3", [db, "INSERT INTO payments (id, method, amount, timestamp, qr_status, vs) VALUES ('qr-e2e', 'QR', 48900, '2025-06-02T09:15:00Z', 'PENDING', '2025060201')"]);
      const file = join(work, "vypis.gpc");
      const lines = [
        credit({ document: "0000000009001", amount: "000000048900", vs: "2025060201", name: "Šárka Řížková", date: "030625" }),
        "078Platba za objednávku",
        credit({ document: "0000000009002", amount: "000000001000", vs: "0000000777", name: "Jiný plátce", date: "030625" }),
      ];
      writeFileSync(file, windows1250(lines.join("\r\n") + "\r\n"));
      assert.deepEqual(await call("import_gpc_file", { filePath: file }), { insertedCount: 2, matchedCount: 1 });

      const [movement] = await find({ query: "2025060201" });
      assert.equal(movement.id, "9001");
      assert.equal(movement.matchStatus, "MATCHED");
      assert.equal(movement.matchedAmount, 48900);
      assert.equal(movement.messageForRecipient, "Šárka Řížková Platba za objednávku");
      assert.deepEqual(movement.matches, [{ paymentId: "qr-e2e", saleId: null, saleSequenceNumber: null, amount: 48900 }]);
      const status = execFileSync("sqlite3", [db, "SELECT qr_status FROM payments WHERE id = 'qr-e2e'"]).toString().trim();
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
      assert.deepEqual(await call("sync_fio_transactions"), { insertedCount: 2, matchedCount: 0 });
      assert.equal(requests.length, 1);
      assert.match(requests[0], /^\/v1\/rest\/periods\/fio%2Ftoken%3F%23%2E%2E\/\d{4}-\d{2}-\d{2}\/\d{4}-\d{2}-\d{2}\/transactions\.json$/);
      const [rent] = await find({ query: "Nájem" });
      assert.deepEqual([rent.id, rent.amount, rent.vs, rent.matchStatus], ["26001", 12050, "42", "UNMATCHED"]);
      const [euro] = await find({ query: "29001234562010" });
      assert.equal(euro.currency, "EUR");
      // The bank's refusal of a second download so soon never reaches it: the guard answers.
      assert.deepEqual(await call("sync_fio_transactions"), { insertedCount: 0, matchedCount: 0 });
      assert.equal(requests.length, 1);
      const log = readFileSync(join(app.dirs.dataHome, APP_ID, "logs", "talmeno-pos.log"), "utf8");
      assert.ok(!log.includes(TOKEN) && !log.includes("fio%2Ftoken"), "the token reached the log");
    }));
});
