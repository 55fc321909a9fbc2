// Card money in flight in the real window, against the loopback stand-in of the card-payment
// service: a cashier's card payment waits on the terminal, her cart's line stays where it is,
// she parks the cart, and the manager, whose own cart is empty, is refused the restore with the
// place where the payment is.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { call, click, count, element, go, logIn, switchUser, waitForText } from "./lib/backoffice.mjs";
import { makeHome, removeHome, startApp, withScreenshot } from "./lib/harness.mjs";
import { sel } from "./lib/register_page.mjs";
import { CardService, makeCertificates } from "./lib/standins.mjs";

const STEP = 180_000;
const WAIT = 20_000;
const MANAGER = { name: "Vedoucí Strážná", pin: "1234" };
const CASHIER = { name: "Pokladní Jana", pin: "5678" };

describe("card money in flight", { timeout: 10 * 60_000 }, () => {
  let app;
  let dirs;
  let service;
  let cashierId;

  before(
    async () => {
      dirs = makeHome("talmeno-card-guard-");
      const certificates = makeCertificates(dirs.root);
      service = new CardService(certificates);
      const base = await service.listen();
      app = await startApp({ dirs, env: { POS_TEST_MOLLIE_URL: base, POS_TEST_CA_FILE: certificates.ca, TZ: "Europe/Prague" } });
      await app.waitForPage();
      const year = await app.execute("return new Date().getFullYear();");
      const manager = await call(app, "add_user", { data: { name: MANAGER.name, role: "MANAGER", pin: MANAGER.pin } });
      await call(app, "add_fiscal_period", {
        data: { code: String(year), name: `Rok ${year}`, startDate: `${year}-01-01T00:00:00.000Z`, endDate: `${year}-12-31T22:59:59.999Z` },
      });
      await call(app, "authenticate_user", { id: manager.id, pin: MANAGER.pin });
      await call(app, "update_mollie_settings", { data: { apiToken: "test_e2eGuard1234abcd", terminalId: "term_7Mh2Lq" } });
      await call(app, "add_tax", { data: { name: "Základní", rate: 21 } });
      cashierId = (await call(app, "add_user", { data: { name: CASHIER.name, role: "CASHIER", pin: CASHIER.pin } })).id;
    },
    { timeout: STEP },
  );

  after(
    async () => {
      if (app) await app.stop();
      if (service) service.close();
      if (dirs) removeHome(dirs);
    },
    { timeout: STEP },
  );

  test("the line of a cart whose card payment waits on the terminal stays, and the cashier reads why", { timeout: STEP }, () =>
    withScreenshot(app, "card-guard-line", async () => {
      await logIn(app, CASHIER);
      const period = (await call(app, "get_fiscal_periods")).find((p) => p.status === "OPEN");
      await call(app, "open_closure", {
        data: { openedAt: new Date().toISOString(), openedBy: cashierId, fiscalPeriodId: period.id, startingCash: 0 },
      });
      const tax = (await call(app, "get_taxes"))[0];
      await call(app, "add_manual_to_cart", { name: "Káva", unitPriceGross: 14990, taxId: tax.id });
      await call(app, "create_mollie_payment", { amount: 14990 });
      await go(app, "register");
      await element(app, sel("cart-item-name"), { contains: "Káva" });
      await click(app, sel("cart-item-remove"));
      // The driver reads the amount's no-break space as a space.
      await element(app, sel("action-refusal"), { contains: "Platba kartou 149,90 Kč čeká na terminálu – nejprve ji zrušte." });
      assert.equal(await count(app, sel("cart-item")), 1);
      assert.equal((await call(app, "find_cart")).items.length, 1);
    }),
  );

  test("the restore's refusal names the parked cart that holds the waiting card payment", { timeout: STEP }, () =>
    withScreenshot(app, "card-guard-restore", async () => {
      await call(app, "park_active_cart");

      await switchUser(app, MANAGER);
      await go(app, "settings/backup");
      await click(app, '[data-testid="backup-now"]');
      await waitForText(app, '[data-testid="backup-message"]', "byla úspěšně vytvořena.");
      await click(app, '[data-testid="backup-restore-row"]');
      await click(app, '[data-testid="backup-restore-confirm"]');
      await waitForText(
        app,
        '[data-testid="backup-message"]',
        "Chyba při obnově databáze: Zálohu nelze obnovit. Platba kartou 149,90 Kč čeká na terminálu – nejprve ji " +
          "zrušte. Patří ke košíku: odložený košík uživatele Pokladní Jana – převezměte jej.",
      );
      // Nothing was restored: the parked cart still holds the payment.
      const parked = await call(app, "get_parked_carts");
      assert.equal(parked.length, 1);
      assert.equal(parked[0].owner.name, CASHIER.name);
    }),
  );
});
