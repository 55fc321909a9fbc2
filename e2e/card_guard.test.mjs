// Card money in flight in the real window, against the loopback stand-in of the card-payment
// service: a cashier's card payment waits on the terminal, her cart's line stays where it is,
// she parks the cart, and the manager, whose own cart is empty, is refused the restore with the
// place where the payment is.
import assert from "node:assert/strict";
import { before, describe, test } from "node:test";
import { call, click, count, element, go, logIn, switchUser, waitForText } from "./lib/backoffice.mjs";
import { withScreenshot } from "./lib/harness.mjs";
import { sel } from "./lib/register_page.mjs";
import { shopForSuite } from "./lib/shop_fixture.mjs";

const STEP = 180_000;
const WAIT = 20_000;
const MANAGER = { name: "Vedoucí Strážná", pin: "1234" };
const CASHIER = { name: "Pokladní Jana", pin: "5678" };

describe("card money in flight", { timeout: 10 * 60_000 }, () => {
  const fixture = shopForSuite({
    prefix: "talmeno-card-guard-",
    card: true,
    env: { TZ: "Europe/Prague" },
    manager: MANAGER,
    shop: { rates: [["Základní", 21]] },
    users: [CASHIER],
  });
  const app = fixture.app;
  let cashierId;

  before(
    async () => {
      await call(app, "update_mollie_settings", { data: { apiToken: "test_e2eGuard1234abcd", terminalId: "term_7Mh2Lq" } });
      cashierId = fixture.users[CASHIER.name].id;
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
