// The manager's settings and bank screens in the real window: company header, numbering,
// printer with its test page, the bank account and token, the card-payment service and its
// terminal, the statement import and bank download, and the bank movement list.
//
// The card-payment service and the bank API are loopback stand-ins with a throw-away CA; the
// printer's jobs go to the capture folder; the file dialogs answer from the queue file. The shop
// is set up through the bridge with the commands the first-run wizard sends.
import assert from "node:assert/strict";
import { existsSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { before, describe, test } from "node:test";
import {
  acceptAlert,
  call,
  choose,
  click,
  clickAndAwaitAnswer,
  clickIn,
  count,
  dialogAnswered,
  fieldMessage,
  go,
  isDisabled,
  path,
  screenshotNow,
  shownText,
  STEP,
  type,
  value,
  WAIT,
  waitForText,
} from "./lib/backoffice.mjs";
import { waitFor, withScreenshot } from "./lib/harness.mjs";
import { shopForSuite } from "./lib/shop_fixture.mjs";
import { fioStatement, gpcCredit, gpcDate, windows1250 } from "./lib/standins.mjs";

const MANAGER = { name: "Vedoucí Nastavení", pin: "2468" };
const CARD_TOKEN = "test_e2eSettings9876wxyz";
const GOOD_TOKEN = "fioGoodToken4321";
const BAD_TOKEN = "fioBadToken8765";
const masked = (token) => "•".repeat(token.length - 4) + token.slice(-4);

const two = (n) => String(n).padStart(2, "0");
const isoDay = (d) => `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`;

describe("settings and bank screens", { timeout: 30 * 60_000 }, () => {
  const shop = shopForSuite({
    prefix: "talmeno-settings-",
    card: true,
    bank: true,
    dialogs: true,
    env: (f) => ({ POS_TEST_PRINTER_CAPTURE: join(f.dirs.root, "print-jobs"), TZ: "Europe/Prague" }),
    manager: MANAGER,
    login: "window",
    shift: {},
  });
  const app = shop.app;
  let dirs;
  let answers;
  let card;
  let bank;
  let ids;
  let qrSale;

  const answerNextDialog = (p) => writeFileSync(answers, `${p}\n`);
  const capture = () => join(dirs.root, "print-jobs");
  const jobs = () => (existsSync(capture()) ? readdirSync(capture()) : []);
  const log = () => (existsSync(app.logFile) ? readFileSync(app.logFile, "utf8") : "");

  const waitEnabled = (css, enabled) =>
    waitFor(async () => (await isDisabled(app, css)) === !enabled, { timeoutMs: WAIT, what: `${css} ${enabled ? "enabled" : "disabled"}` });
  const message = (css, text) =>
    waitFor(async () => (await fieldMessage(app, css)) === text, { timeoutMs: WAIT, what: `"${text}" under ${css}` });
  const retype = (css, text) => type(app, css, text, { clear: true });
  // A settings form saved with its button: the save has been answered and the form is no longer
  // changed (the button is also disabled while the save runs, so that alone proves nothing).
  const saveWith = async (css) => {
    await clickAndAwaitAnswer(app, css);
    await waitEnabled(css, false);
  };

  // A sale of one espresso on the open shift, paid in full as `method`.
  const sell = async (method) => {
    await call(app, "add_product_to_cart", { productId: ids.product });
    await call(app, "add_cart_payment", { payment: { method, amount: 5900 } });
    const saleId = await call(app, "checkout");
    return call(app, "find_sale_detail", { id: saleId });
  };

  before(
    async () => {
      ({ dirs, answers, card, bank } = shop);
      const [tax] = await call(app, "get_taxes");
      await call(app, "add_goods", {
        data: { name: "Espresso", priceGross: 5900, taxId: tax.id, categoryId: null, priority: 1, plu: null, sku: null, ean: null },
      });
      const page = await call(app, "search_products", { filter: { query: "Espresso", showArchived: false, sort: null }, cursor: null, limit: 5 });
      ids = { manager: shop.manager.id, product: page.items[0].id };
    },
    { timeout: STEP },
  );

  test("company: saved only when changed, a DIČ of spaces as none, a blank name refused", { timeout: STEP }, () =>
    withScreenshot(app, "settings-company", async () => {
      await go(app, "settings/company");
      await waitFor(async () => (await value(app, '[data-testid="company-name"]')) === "Kavárna E2E", { timeoutMs: WAIT, what: "the company form" });
      await screenshotNow(app, "settings/company.png");
      const save = '[data-testid="company-save"]';
      assert.equal(await isDisabled(app, save), true);
      await retype('[data-testid="company-ico"]', "87654321");
      await waitEnabled(save, true);
      await retype('[data-testid="company-ico"]', "12345678");
      await waitEnabled(save, false);

      await type(app, '[data-testid="company-dic"]', "   ");
      await type(app, '[data-testid="company-registry"]', "  Zapsána u MS v Praze  ");
      await saveWith(save);
      const saved = await call(app, "get_company_settings");
      assert.deepEqual(saved, {
        companyName: "Kavárna E2E",
        ico: "12345678",
        dic: null,
        isVatPayer: true,
        address: "Hlavní 1, Praha",
        registryInfo: "Zapsána u MS v Praze",
      });

      await retype('[data-testid="company-name"]', "   ");
      await click(app, save);
      await message('[data-testid="company-name"]', "Název firmy je povinný");
      assert.equal((await call(app, "get_company_settings")).companyName, "Kavárna E2E");
    }));

  test("numbering: a blank prefix refused; new prefixes number the next receipt", { timeout: STEP }, () =>
    withScreenshot(app, "settings-sequences", async () => {
      await go(app, "settings/sequences");
      await waitFor(async () => (await value(app, '[data-testid="sequence-salePrefix"]')) === "S", { timeoutMs: WAIT, what: "the numbering form" });
      await screenshotNow(app, "settings/sequences.png");
      const save = '[data-testid="sequence-save"]';
      await retype('[data-testid="sequence-salePrefix"]', "  ");
      await click(app, save);
      await message('[data-testid="sequence-salePrefix"]', "Prefix prodeje je povinný");
      assert.equal((await call(app, "get_sequence_settings")).salePrefix, "S");
      // Refunds numbered in the sales' series, or a "-" inside a number's part, are refused too.
      await retype('[data-testid="sequence-salePrefix"]', "S");
      await retype('[data-testid="sequence-refundPrefix"]', "S");
      await retype('[data-testid="sequence-deviceId"]', "K-2");
      await click(app, save);
      await message('[data-testid="sequence-refundPrefix"]', "Prefix je stejný jako prefix prodejních účtenek, každý druh dokladu musí mít vlastní");
      await message('[data-testid="sequence-deviceId"]', "Kód pokladny nesmí obsahovat znak „-“");
      assert.equal((await call(app, "get_sequence_settings")).refundPrefix, "R");
      await retype('[data-testid="sequence-refundPrefix"]', "R");

      await retype('[data-testid="sequence-salePrefix"]', " PX ");
      await retype('[data-testid="sequence-deviceId"]', "K2");
      await saveWith(save);
      assert.deepEqual(await call(app, "get_sequence_settings"), {
        deviceId: "K2",
        salePrefix: "PX",
        refundPrefix: "R",
        closurePrefix: "U",
        cashInPrefix: "V",
        cashOutPrefix: "W",
      });
      const sale = await sell("CASH");
      assert.match(sale.sequenceNumber, /^PX-K2-\d{4}-0001$/);
    }));

  test("printer: width and identifier rules, empty identifiers as none, the test page", { timeout: STEP }, () =>
    withScreenshot(app, "settings-printer", async () => {
      await go(app, "settings/printer");
      await waitFor(async () => (await value(app, '[data-testid="printer-width"]')) === "42", { timeoutMs: WAIT, what: "the printer form" });
      await screenshotNow(app, "settings/printer.png");
      const save = '[data-testid="printer-save"]';
      const width = '[data-testid="printer-width"]';
      for (const refused of ["19", "81", "42,5"]) {
        await retype(width, refused);
        await click(app, save);
        await message(width, "Šířka účtenky musí být celé číslo od 20 do 80");
      }
      assert.equal((await call(app, "get_printer_settings")).receiptWidthChars, 42);
      for (const accepted of [20, 80]) {
        await retype(width, String(accepted));
        await saveWith(save);
        assert.equal((await call(app, "get_printer_settings")).receiptWidthChars, accepted);
      }

      await retype('[data-testid="printer-vid"]', "519");
      await click(app, save);
      await message('[data-testid="printer-vid"]', "Vendor ID musí mít přesně 4 znaky (HEX)");
      await retype('[data-testid="printer-vid"]', "    ");
      await saveWith(save);
      assert.deepEqual(await call(app, "get_printer_settings"), { receiptWidthChars: 80, printerVid: null, printerPid: null });

      // Identifiers typed but not saved are not used: the stored settings have none.
      await retype('[data-testid="printer-vid"]', "0519");
      await retype('[data-testid="printer-pid"]', "0003");
      await click(app, '[data-testid="printer-test"]');
      assert.equal(
        await acceptAlert(app),
        "Chyba tisku:\nZadejte USB Vendor ID pro test.",
      );
      assert.deepEqual(jobs(), []);

      await saveWith(save);
      assert.deepEqual(await call(app, "get_printer_settings"), { receiptWidthChars: 80, printerVid: "0519", printerPid: "0003" });
      await click(app, '[data-testid="printer-test"]');
      assert.equal(await acceptAlert(app), "Testovací tisk úspěšně odeslán.");
      assert.equal(jobs().length, 1);
    }));

  test("bank sync without a token: the download is off, a statement settles a QR sale", { timeout: STEP }, () =>
    withScreenshot(app, "settings-bank-import", async () => {
      qrSale = await sell("QR");
      const qr = qrSale.payments.find((p) => p.method === "QR");
      assert.equal(qr.qrStatus, "PENDING");
      assert.ok(qr.vs.length <= 10, qr.vs);
      const file = join(dirs.root, "vypis.gpc");
      const today = gpcDate(new Date());
      const lines = [
        gpcCredit({ document: "0000000007001", amount: "000000005900", vs: qr.vs.padStart(10, "0"), name: "Šárka Řížková", date: today }),
        "078Platba za kávu",
      ];
      writeFileSync(file, windows1250(lines.join("\r\n") + "\r\n"));

      await go(app, "reports/bank-sync");
      await waitForText(app, '[data-testid="bank-sync-screen"]', "Bankovní synchronizace");
      assert.equal(await isDisabled(app, '[data-testid="bank-sync"]'), true);
      answerNextDialog(file);
      await click(app, '[data-testid="bank-import"]');
      await waitForText(
        app,
        '[data-testid="bank-sync-result"]',
        "Úspěšně naimportována 1 nová transakce a automaticky spárována 1 platba.",
      );
      const settled = await call(app, "find_sale_detail", { id: qrSale.id });
      assert.equal(settled.payments.find((p) => p.method === "QR").qrStatus, "MATCHED");

      answerNextDialog(file);
      await click(app, '[data-testid="bank-import"]');
      await waitForText(
        app,
        '[data-testid="bank-sync-result"]',
        "Úspěšně naimportováno 0 nových transakcí a automaticky spárováno 0 plateb.",
      );
      // A cancelled dialog leaves the box as it was.
      answerNextDialog("");
      await click(app, '[data-testid="bank-import"]');
      await dialogAnswered(app, answers);
      assert.deepEqual(await shownText(app, '[data-testid="bank-sync-result"]'), [
        "HotovoÚspěšně naimportováno 0 nových transakcí a automaticky spárováno 0 plateb.",
      ]);
      await screenshotNow(app, "settings/bank-sync.png");
    }));

  test("bank settings: IBAN in its electronic form, the masked token not tested, good and refused tokens", { timeout: STEP }, () =>
    withScreenshot(app, "settings-bank", async () => {
      bank.respond = (url) => ({ status: url.startsWith(`/v1/rest/periods/${GOOD_TOKEN}/`) ? 200 : 401, body: "{}" });
      await go(app, "settings/bank");
      await waitFor(async () => (await count(app, '[data-testid="bank-form"]')) === 1, { timeoutMs: WAIT, what: "the bank form" });
      await type(app, '[data-testid="bank-iban"]', "  CZ65 0800 0000 1920 0014 5399  ");
      await type(app, '[data-testid="bank-token"]', GOOD_TOKEN);
      await saveWith('[data-testid="bank-save"]');
      assert.deepEqual(await call(app, "get_bank_settings"), {
        merchantIban: "CZ6508000000192000145399",
        fioApiToken: masked(GOOD_TOKEN),
      });

      // The screen opened again shows the token masked; testing it asks the bank nothing.
      await go(app, "settings");
      await go(app, "settings/bank");
      await waitFor(async () => (await value(app, '[data-testid="bank-token"]')) === masked(GOOD_TOKEN), {
        timeoutMs: WAIT,
        what: "the masked token",
      });
      await click(app, '[data-testid="bank-test"]');
      await waitForText(app, '[data-testid="bank-status"]', "Pro ověření zadejte nový platný token. Maskovaný token nelze otestovat.");
      assert.deepEqual(bank.requests, []);

      await retype('[data-testid="bank-token"]', GOOD_TOKEN);
      await click(app, '[data-testid="bank-test"]');
      await waitForText(app, '[data-testid="bank-status"]', "Připojení k FIO API proběhlo úspěšně.");
      await screenshotNow(app, "settings/bank.png");
      await retype('[data-testid="bank-token"]', BAD_TOKEN);
      await click(app, '[data-testid="bank-test"]');
      await waitForText(app, '[data-testid="bank-status"]', "Token je neplatný nebo byl odmítnut.");
      assert.equal(bank.requests.length, 2);
      // The message goes by itself a few seconds later.
      await waitFor(async () => (await count(app, '[data-testid="bank-status"]')) === 0, { timeoutMs: WAIT, what: "the status to clear" });
      assert.equal((await call(app, "get_bank_settings")).fioApiToken, masked(GOOD_TOKEN));
      const text = log();
      assert.ok(!text.includes(GOOD_TOKEN) && !text.includes(BAD_TOKEN), "a token reached the log");
    }));

  test("bank sync with a token: a failing bank shows its text, a download its counts", { timeout: STEP }, () =>
    withScreenshot(app, "settings-bank-sync", async () => {
      await go(app, "reports/bank-sync");
      await waitEnabled('[data-testid="bank-sync"]', true);
      bank.respond = () => ({ status: 503, body: "Služba nedostupná" });
      await click(app, '[data-testid="bank-sync"]');
      await waitForText(app, '[data-testid="bank-sync-result"]', "Chyba synchronizace: ");
      const [failure] = await shownText(app, '[data-testid="bank-sync-result"]');
      assert.equal(failure, "ChybaChyba synchronizace: FIO API vrátilo chybu HTTP 503: Služba nedostupná");

      const day = `${isoDay(new Date())}+0100`;
      bank.respond = () => ({
        status: 200,
        body: fioStatement([
          { 22: 36001, 0: day, 1: 120.5, 14: "CZK", 5: "4242", 16: "Nájem" },
          // Outgoing movements are not taken from the bank.
          { 22: 36002, 0: day, 1: -99, 14: "CZK", 2: "2900123456/2010" },
        ]),
      });
      await click(app, '[data-testid="bank-sync"]');
      await waitForText(
        app,
        '[data-testid="bank-sync-result"]',
        "Synchronizace úspěšná. Stažena 1 nová transakce a automaticky spárováno 0 plateb.",
      );
    }));

  test("movements: default range, status filter, the sale link, ignore and restore in place", { timeout: STEP }, () =>
    withScreenshot(app, "settings-bank-transactions", async () => {
      // A movement older than a month is outside the list's opening range; today's payment
      // out of the account is in it.
      const old = new Date();
      old.setDate(old.getDate() - 45);
      const file = join(dirs.root, "dalsi.gpc");
      const records = [
        gpcCredit({ document: "0000000007002", amount: "000000000100", vs: "0000005555", name: "Starý", date: gpcDate(old) }),
        gpcCredit({ document: "0000000007003", amount: "-00000009900", vs: "0000000000", name: "Dodavatel", date: gpcDate(new Date()) }),
      ];
      writeFileSync(file, windows1250(`${records.join("\r\n")}\r\n`));
      assert.deepEqual(await call(app, "import_gpc_file", { filePath: file }), {
        insertedCount: 2,
        matchedCount: 0,
        notices: [],
        warnings: [],
      });

      await go(app, "reports/bank-transactions");
      await waitFor(async () => (await count(app, '[data-testid="bank-row"]')) === 3, { timeoutMs: WAIT, what: "this month's three movements" });
      await screenshotNow(app, "settings/bank-transactions.png");
      const row = (id) => `[data-testid="bank-row"][data-id="${id}"]`;
      const status = async (id) => (await shownText(app, `${row(id)} [data-testid="bank-status"]`))[0];
      assert.equal(await status("7001"), "Spárováno");
      assert.equal(await status("36001"), "Ke spárování");
      assert.equal(await count(app, row("7002")), 0);
      assert.equal(
        await app.execute(`return document.querySelector(arguments[0]).getAttribute("data-sign");`, `${row("7003")} [data-testid="bank-amount"]`),
        "negative",
      );

      // The opening range is the search: the old movement is not found within it.
      await type(app, '[data-testid="bank-search"]', "5555");
      await waitForText(app, '[data-testid="bank-transactions-screen"]', "Žádné transakce neodpovídají hledání.");
      await click(app, '[data-testid="bank-search-clear"]');
      await waitFor(async () => (await count(app, '[data-testid="bank-row"]')) === 3, { timeoutMs: WAIT, what: "the list back" });

      await choose(app, '[data-testid="bank-status-filter"]', "Spárováno");
      await waitFor(async () => (await count(app, '[data-testid="bank-row"]')) === 1, { timeoutMs: WAIT, what: "the matched movement" });
      assert.equal(await count(app, `${row("7001")} button`), 0);

      // "Spárovat" only tells that it is not there yet.
      await choose(app, '[data-testid="bank-status-filter"]', "Ke spárování");
      await waitFor(async () => (await count(app, '[data-testid="bank-row"]')) === 2, { timeoutMs: WAIT, what: "the unmatched movements" });
      await clickIn(app, '[data-testid="bank-row"]', "Nájem", '[data-testid="bank-match-manual"]');
      await waitForText(app, '[data-testid="bank-match-dialog"]', "Tato funkce ještě není implementována.");
      await click(app, '[data-testid="bank-match-dialog"] button', { text: "Zavřít" });
      await waitFor(async () => (await count(app, '[data-testid="bank-match-dialog"]')) === 0, { timeoutMs: WAIT, what: "the dialog to close" });
      assert.equal(await status("36001"), "Ke spárování");

      // Ignored under the "to match" filter, the row stays and changes in place.
      await clickIn(app, '[data-testid="bank-row"]', "Nájem", '[data-testid="bank-ignore"]');
      await waitFor(async () => (await status("36001")) === "Ignorováno", { timeoutMs: WAIT, what: "the row ignored" });
      assert.equal(await count(app, '[data-testid="bank-row"]'), 2);
      await clickIn(app, '[data-testid="bank-row"]', "Nájem", '[data-testid="bank-restore"]');
      await waitFor(async () => (await status("36001")) === "Ke spárování", { timeoutMs: WAIT, what: "the row back to match" });

      // A matched movement ignored elsewhere comes back as matched.
      await call(app, "set_bank_transaction_ignored", { id: "7001", isIgnored: true });
      await choose(app, '[data-testid="bank-status-filter"]', "Ignorováno");
      await waitFor(async () => (await count(app, '[data-testid="bank-row"]')) === 1, { timeoutMs: WAIT, what: "the ignored movement" });
      await click(app, `${row("7001")} [data-testid="bank-restore"]`);
      await waitFor(async () => (await status("7001")) === "Spárováno", { timeoutMs: WAIT, what: "the row matched again" });
      assert.equal(await count(app, '[data-testid="bank-row"]'), 1);

      // The matched movement's sale number leads to that sale.
      const link = `${row("7001")} [data-testid="bank-match-sale"]`;
      assert.deepEqual(await shownText(app, link), [`#${qrSale.sequenceNumber}`]);
      await click(app, link);
      await waitFor(async () => (await path(app)) === `/sales/${qrSale.id}`, { timeoutMs: WAIT, what: "the sale detail" });
      // There the statement's payment shows the QR payment settled.
      await waitForText(app, '[data-testid="sale-payment-row"]', "Uhrazeno");
    }));

  test("card terminal: appears with a token, lists terminals as cards, keeps the token", { timeout: STEP }, () =>
    withScreenshot(app, "settings-mollie", async () => {
      await go(app, "settings/mollie");
      await waitForText(app, '[data-testid="mollie-no-token"]', "nejprve nahoře zadejte a uložte Mollie API Token");
      assert.equal(await count(app, '[data-testid="mollie-terminal-form"]'), 0);
      await type(app, '[data-testid="mollie-token"]', CARD_TOKEN);
      await click(app, '[data-testid="mollie-token-save"]');
      await waitFor(async () => (await count(app, '[data-testid="mollie-terminal-form"]')) === 1, { timeoutMs: WAIT, what: "the terminal part" });
      assert.equal(await value(app, '[data-testid="mollie-token"]'), masked(CARD_TOKEN));

      await click(app, '[data-testid="mollie-load-terminals"]');
      await waitForText(app, '[data-testid="mollie-status"]', "Spojení navázáno. Nalezeny 2 terminály.");
      assert.deepEqual(await shownText(app, '[data-testid="mollie-terminal-card"]'), [
        "Pokladna 1term_7Mh2Lq • Stav: active",
        "Skladterm_9Xy0Zz • Stav: inactive",
      ]);
      await screenshotNow(app, "settings/mollie.png");
      await click(app, '[data-testid="mollie-terminal-card"]', { contains: "Sklad" });
      assert.equal(await value(app, '[data-testid="mollie-terminal-id"]'), "term_9Xy0Zz");
      assert.equal((await call(app, "get_mollie_settings")).terminalId, null, "a click does not save");
      await saveWith('[data-testid="mollie-terminal-save"]');
      assert.deepEqual(await call(app, "get_mollie_settings"), { apiToken: masked(CARD_TOKEN), terminalId: "term_9Xy0Zz" });
      const asked = card.requests.filter((r) => r.path === "/v2/terminals");
      assert.equal(asked.length, 1);
      assert.equal(asked[0].headers.authorization, `Bearer ${CARD_TOKEN}`);

      // Counts in Czech forms: one, two to four, five and more.
      const listed = card.terminals;
      card.terminals = [listed[0]];
      await click(app, '[data-testid="mollie-load-terminals"]');
      await waitForText(app, '[data-testid="mollie-status"]', "Spojení navázáno. Nalezen 1 terminál.");
      card.terminals = Array.from({ length: 5 }, (_, i) => ({ ...listed[0], id: `term_${i}Five`, description: `Pokladna ${i + 1}` }));
      await click(app, '[data-testid="mollie-load-terminals"]');
      await waitForText(app, '[data-testid="mollie-status"]', "Spojení navázáno. Nalezeno 5 terminálů.");
      card.terminals = [];
      await click(app, '[data-testid="mollie-load-terminals"]');
      await waitForText(app, '[data-testid="mollie-status"]', "Spojení navázáno. Nalezeno 0 terminálů.");
      assert.equal(await count(app, '[data-testid="mollie-terminal-card"]'), 0);
      assert.ok(!log().includes(CARD_TOKEN), "the card token reached the log");
    }));
});
