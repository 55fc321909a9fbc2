// The counter's cash and shift at 1024×768 in a shop that takes every method (cash, card, QR with
// its bank account, voucher, credit): the cash panel whole and clickable at the largest scale
// beside a notice and Karta's reason, the reason naming a key the card service refuses, a typo in
// the change given refused where it stands, a double Enter at the close opening no shift, the
// close naming a logged-out cashier's cart that the parked list shows, and the restore's
// confirmation whole.
import assert from "node:assert/strict";
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { describe, test } from "node:test";
import {
  call,
  click,
  count,
  element,
  ENTER,
  fieldMessage,
  go,
  logIn,
  logOut,
  STEP,
  type,
  typeFocused,
  value,
  WAIT,
  waitForText,
} from "./lib/backoffice.mjs";
import { APP_ID, screenshotNow, waitFor, withScreenshot } from "./lib/harness.mjs";
import { sqlite } from "./lib/sqlite.mjs";
import { shopForSuite } from "./lib/shop_fixture.mjs";
import { cartView, inView, layoutFaults, openParkedCarts, payMethod, sel } from "./lib/register_page.mjs";

const MANAGER = { name: "Vedoucí Železářství", pin: "2468" };
const CASHIER = { name: "Pokladní Božena", pin: "1357" };
const IBAN = "CZ65 0800 0000 1920 0014 5399";
const KEY_REASON = "Karta nejde použít: platební služba odmítla API klíč – zadejte jej znovu v Nastavení – Platební terminál.";

describe("the counter's cash and shift", { timeout: 15 * 60_000 }, () => {
  const fixture = shopForSuite({
    prefix: "talmeno-counter-cash-",
    card: true,
    dialogs: true,
    env: { LANG: "cs_CZ.UTF-8", LC_ALL: "cs_CZ.UTF-8" },
    size: { width: 1024, height: 768 },
    manager: MANAGER,
    users: [CASHIER],
    shift: { startingCash: 100000 },
  });
  const app = fixture.app;
  const db = () => join(fixture.dirs.dataHome, APP_ID, "pos.db");
  const cartUpdated = () => app.execute(`window.dispatchEvent(new Event("cart-updated"));`);
  const setScale = (scale) =>
    app.execute(`localStorage.setItem("pos-ui-settings", JSON.stringify({ state: { scale: ${scale} }, version: 0 }));`);

  // Whether the element stands whole in the window and inside every box that clips it, and a
  // press at its middle lands on it (nothing drawn over it).
  const clickable = (id) =>
    app.execute(
      `const el = document.querySelector(arguments[0]);
       if (!el) return "missing";
       const r = el.getBoundingClientRect();
       if (r.height < 1 || r.top < 0 || r.left < 0 || r.bottom > innerHeight || r.right > innerWidth)
         return "outside the window: " + Math.round(r.top) + ".." + Math.round(r.bottom);
       for (let p = el.parentElement; p && p !== document.body; p = p.parentElement) {
         const s = getComputedStyle(p);
         if (!/hidden|clip|auto|scroll/.test(s.overflowY + s.overflowX)) continue;
         const q = p.getBoundingClientRect();
         if (r.top < q.top - 0.5 || r.bottom > q.bottom + 0.5) return "cut by " + (p.dataset.testid || p.className).slice(0, 60);
       }
       const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
       return hit && (hit === el || el.contains(hit)) ? true : "covered by " + (hit?.dataset.testid || hit?.className || hit?.tagName);`,
      sel(id),
    );

  test("in a shop taking every method, the cash panel stands whole and clickable at the largest scale beside a notice and Karta's reason", { timeout: STEP }, () =>
    withScreenshot(app, "counter-cash-fit", async () => {
      await call(app, "update_bank_settings", { data: { merchantIban: IBAN, fioApiToken: null } });
      await call(app, "update_mollie_settings", { data: { apiToken: "test_counterCash1234", terminalId: "term_7Mh2Lq" } });
      fixture.card.keyRefused = true;
      const [doc] = await call(app, "get_legal_documents");
      const customer = await call(app, "add_customer", {
        data: { givenName: "Jan", familyName: "Nový", email: null, phone: null, legalDocumentId: doc.id },
      });
      await logIn(app, MANAGER);
      await call(app, "add_manual_to_cart", { name: "Vruty 4×40", unitPriceGross: 16400, taxId: fixture.taxes[21].id });
      await call(app, "set_cart_customer", { customerId: customer.id });
      sqlite(
        db(),
        `INSERT INTO numbering_notice (id, reason, backup_until, trail_from, noted_at) VALUES (1, 'TRAIL_UNREADABLE', NULL, NULL, '2026-12-18T08:00:00.000Z');`,
      );
      try {
        // Every scale is looked at before the test says what failed, so one run shows them all.
        const faults = [];
        const look = async (where) => {
          for (const id of ["cash-received-input", "cash-returned-input", "cash-confirm-btn", "open-drawer-btn"]) {
            const seen = await clickable(id);
            if (seen !== true) faults.push(`${id} ${where}: ${seen}`);
          }
          for (const fault of await layoutFaults(app)) faults.push(`${where}: ${fault}`);
        };
        for (const scale of [1, 1.2, 1.35, 1.5]) {
          await setScale(scale);
          await go(app, "register");
          await element(app, sel("register-numbering-notice"));
          await cartView(app, "Platby");
          await element(app, sel("cash-confirm-btn"));
          for (const method of ["CASH", "CARD", "CREDIT", "QR", "VOUCHER"]) await element(app, sel(`payment-method-${method}`));
          await waitForText(app, sel("card-off-reason"), KEY_REASON);
          await screenshotNow(app, `counter-cash-fit-${scale}.png`);
          await look(`at ${scale}`);
          // A partial payment's notice under the confirmation moves neither button out.
          await type(app, sel("cash-received-input"), "100");
          await element(app, sel("cash-notice"), { contains: "Částečná úhrada" });
          await screenshotNow(app, `counter-cash-fit-${scale}-notice.png`);
          await look(`with the cash notice at ${scale}`);
          // A banknote over the due: the change to give back is said too, on every line seen.
          await type(app, sel("cash-received-input"), "200", { clear: true });
          await element(app, sel("cash-recorded"), { contains: "vrátit zákazníkovi 36,00" });
          await screenshotNow(app, `counter-cash-fit-${scale}-change.png`);
          await look(`with the change at ${scale}`);
          for (const id of ["cash-notice", "cash-recorded"]) {
            const seen = await clickable(id);
            if (seen !== true) faults.push(`${id} with the change at ${scale}: ${seen}`);
          }
        }
        assert.deepEqual(faults, []);
        // Clickable means pressed: the drawer's button answers, the confirmation records the sale.
        await click(app, sel("open-drawer-btn"));
        await click(app, sel("cash-confirm-btn"));
        await waitFor(async () => (await call(app, "find_cart")).payments.length === 1, { timeoutMs: WAIT, what: "the cash recorded" });
        assert.equal((await call(app, "find_cart")).payments[0].amount, 16400);
      } finally {
        sqlite(db(), "DELETE FROM numbering_notice;");
        await setScale(1);
        fixture.card.keyRefused = false;
        await call(app, "clear_cart").catch(() => {});
        const cart = await call(app, "find_cart");
        for (const p of cart.payments) await call(app, "remove_cart_payment", { paymentId: p.paymentId });
        await call(app, "clear_cart");
      }
    }),
  );
});
