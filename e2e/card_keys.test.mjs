// Card money and card keys in the real window, against the loopback stand-in of the card-payment
// service: a refund whose money has gone back to the card keeps its lines and offers no way to
// take them out; a backup restored on a new PC (another key file) brings a card key the register
// cannot read, and the terminal settings say to enter it again.
import assert from "node:assert/strict";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { call, click, count, element, go, isDisabled, logIn, setUpShop, STEP, WAIT, waitForText } from "./lib/backoffice.mjs";
import { assertAccessible } from "./lib/axe.mjs";
import { makeHome, removeHome, startApp, waitFor, withScreenshot } from "./lib/harness.mjs";
import { shopForSuite } from "./lib/shop_fixture.mjs";
import { cartView, sel } from "./lib/register_page.mjs";

const MANAGER = { name: "Vedoucí Klíčová", pin: "1234" };

describe("card payouts and card keys", { timeout: 10 * 60_000 }, () => {
  const fixture = shopForSuite({
    prefix: "talmeno-card-keys-",
    card: { payAfterMs: 0 },
    env: { TZ: "Europe/Prague" },
    manager: MANAGER,
    shift: {},
  });
  const app = fixture.app;
  let shop;
  let dirs;
  let env;
  let restored;
  let restoredDirs;

  before(
    async () => {
      shop = fixture;
      dirs = fixture.dirs;
      // The second register, on a new PC, speaks to the same card service.
      env = { POS_TEST_MOLLIE_URL: `https://127.0.0.1:${fixture.card.port}/v2`, POS_TEST_CA_FILE: fixture.certificates.ca, TZ: "Europe/Prague" };
      await call(app, "update_mollie_settings", { data: { apiToken: "test_e2eKeys1234abcd", terminalId: "term_7Mh2Lq" } });
    },
    { timeout: STEP },
  );

  after(
    async () => {
      if (restored) await restored.stop();
      if (restoredDirs) removeHome(restoredDirs);
    },
    { timeout: STEP },
  );

  test("a refund whose money went back to the card offers no removal of its lines", { timeout: STEP }, () =>
    withScreenshot(app, "card-keys-payout", async () => {
      // A coffee and a roll sold by card.
      const tax = shop.taxes[21];
      await call(app, "add_manual_to_cart", { name: "Káva", unitPriceGross: 14990, taxId: tax.id });
      await call(app, "add_manual_to_cart", { name: "Rohlík", unitPriceGross: 500, taxId: tax.id });
      await call(app, "create_mollie_payment", { amount: 15490 });
      await waitFor(async () => (await call(app, "find_cart")).payments[0].terminalStatus === "PAID", {
        timeoutMs: WAIT,
        what: "the card payment paid",
      });
      const saleId = await call(app, "checkout");
      const sale = await call(app, "find_sale_detail", { id: saleId });
      const coffee = sale.items.find((i) => i.name === "Káva");
      const card = sale.payments.find((p) => p.method === "CARD");

      // The coffee goes back, paid back to the card.
      await call(app, "start_refund_mode", { parentSaleId: saleId });
      await call(app, "add_refund_item_to_cart", { saleItemId: coffee.id, quantity: 1 });
      await call(app, "add_sale_refund_payment_to_cart", { payment: { originalPaymentId: card.id, amount: 14990 } });

      await logIn(app, MANAGER);
      await go(app, "register");
      await element(app, sel("cart-item-name"), { contains: "Káva" });
      await waitForText(app, sel("cart-lines-fixed"), "Na kartu již bylo vráceno 149,90 Kč za tyto položky, proto je už nelze měnit.");
      assert.equal(await count(app, sel("cart-item-remove")), 0);
      assert.equal(await count(app, sel("cart-item-qty-decrease")), 0);
      assert.equal(await count(app, sel("cart-item-qty-increase")), 0);
      // The back end holds the line too.
      const cart = await call(app, "find_cart");
      const refused = await app.invoke("remove_cart_item", { itemId: cart.items[0].id });
      assert.equal(refused.ok, false);
      assert.match(refused.error, /proto je už nelze měnit/);
      assert.equal((await call(app, "find_cart")).items.length, 1);

      // The refund is made, naming the coffee.
      await call(app, "checkout");
    }),
  );

  test("after a restore into a new folder the card settings say to enter the key again", { timeout: STEP }, async () => {
    const backup = join(dirs.root, "kopie.db");
    await call(app, "create_backup_export", { targetPath: backup });
    // One register at a time on the session bus: the old PC is gone.
    await app.stop();

    restoredDirs = makeHome("talmeno-card-keys-new-");
    restored = await startApp({ dirs: restoredDirs, env });
    await restored.waitForPage();
    const fresh = await setUpShop(restored, MANAGER);
    await call(restored, "authenticate_user", { id: fresh.manager.id, pin: MANAGER.pin });
    const notice = await call(restored, "restore_backup_import", { backupPath: backup });
    assert.match(notice, /Uložený API klíč platební služby tato instalace nepřečte/);
    assert.match(notice, /Zadejte jej znovu v Nastavení – Platební terminál\./);

    await restored.refresh();
    await restored.waitForPage();
    await withScreenshot(restored, "card-keys-restored", async () => {
      await logIn(restored, MANAGER);
      await waitForText(restored, '[data-testid="home-token-notice"]', "Zadejte je znovu");
      await go(restored, "settings/mollie");
      await waitForText(
        restored,
        '[data-testid="mollie-token-unreadable"]',
        "Klíč byl uložen pod jiným klíčem pokladny (například před obnovou zálohy na jiném počítači). Zadejte API klíč znovu",
      );
      assert.equal(await restored.execute("return document.querySelector('[data-testid=\"mollie-token\"]').value;"), "•••• (Decryption Error)");
    });
  });

  test("on the new PC Karta says why it is off, and the restore's key notice is named and closed into a fresh page", { timeout: STEP }, () =>
    withScreenshot(restored, "card-keys-karta-reason", async () => {
      await call(restored, "add_manual_to_cart", { name: "Káva", unitPriceGross: 4990, taxId: shop.taxes[21].id });
      await go(restored, "register");
      await cartView(restored, "Platby");
      await waitForText(
        restored,
        sel("card-off-reason"),
        "Karta nejde použít: uložený API klíč nelze přečíst – zadejte jej znovu v Nastavení – Platební terminál.",
      );
      assert.equal(await isDisabled(restored, sel("payment-method-CARD")), true);
      const described = await restored.execute(
        `const id = document.querySelector('[data-testid="payment-method-CARD"]').getAttribute("aria-describedby");
         return id ? document.getElementById(id)?.textContent : null;`,
      );
      assert.match(described ?? "", /uložený API klíč nelze přečíst/);
      await assertAccessible(restored, "the payments view with Karta off for an unreadable key");
      await call(restored, "clear_cart");

      // A restore made here again brings the same unreadable key: the notice says so.
      await go(restored, "settings/backup");
      await click(restored, sel("backup-now"));
      await waitForText(restored, sel("backup-message"), "byla úspěšně vytvořena.");
      await click(restored, sel("backup-restore-row"));
      await waitForText(restored, sel("backup-restore-holds"), "Poslední prodej v záloze:");
      await click(restored, sel("backup-restore-confirm"));
      await waitForText(restored, sel("backup-token-notice"), "Zadejte jej znovu v Nastavení – Platební terminál.");
      await assertAccessible(restored, "the restore's key notice");
      const close = `${sel("backup-message")} .mantine-Alert-closeButton`;
      assert.equal(await restored.execute(`return document.querySelector(arguments[0]).getAttribute("aria-label");`, close), "Zavřít a pokračovat");
      // Closed by its ×, the page starts afresh as "Pokračovat" starts it.
      await restored.execute("window.__beforeClose = true;");
      await click(restored, close);
      await waitFor(async () => (await restored.execute("return window.__beforeClose === undefined;")) === true, {
        timeoutMs: WAIT,
        what: "the page loaded afresh",
      });
      await restored.waitForPage();
    }),
  );
});
