// The counter's cash and shift at 1024×768 in a shop that takes every method (cash, card, QR with
// its bank account, voucher, credit): the cash panel whole and clickable at the largest scale
// beside a notice and Karta's reason, the reason naming a key the card service refuses, a typo in
// the change given refused where it stands, a double Enter at the close opening no shift, the
// close naming a logged-out cashier's cart that the parked list shows, and the restore's
// confirmation whole.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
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
  switchUser,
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
  const clickInModalButton = (label) => click(app, ".mantine-Modal-content button", { text: label });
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
  test("a fresh cash panel says nothing in red, and text typed after the change is refused where it stands with nothing recorded", { timeout: STEP }, () =>
    withScreenshot(app, "counter-cash-typo", async () => {
      await call(app, "add_manual_to_cart", { name: "Hmoždinky 8 mm", unitPriceGross: 16400, taxId: fixture.taxes[21].id });
      await go(app, "register");
      await cartView(app, "Platby");
      await element(app, sel("cash-received-input"));
      // Nothing typed: no notice and no field marked wrong, nothing in red anywhere in the panel.
      assert.equal(await count(app, sel("cash-notice")), 0);
      const red = await app.execute(
        `return [...document.querySelectorAll('[data-testid="cash-payment-form"] *')]
           .filter((el) => el.getClientRects().length > 0 && [...el.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim() !== ""))
           .filter((el) => { const [r, g, b] = getComputedStyle(el).color.match(/\\d+/g).map(Number); return r > 150 && g < 100 && b < 100; })
           .map((el) => el.textContent.trim());`,
      );
      assert.deepEqual(red, [], "no red text on a fresh cash panel");
      assert.equal(await count(app, `${sel("cash-payment-form")} [aria-invalid="true"]`), 0);

      await type(app, sel("cash-received-input"), "200");
      await waitFor(async () => (await value(app, sel("cash-returned-input"))) === "36,00", { timeoutMs: WAIT, what: "the change filled in" });
      // A click leaves the caret after the change: the 30 the cashier meant lands behind it.
      for (const [typed, message] of [
        ["30", "Částka může mít nejvýše dvě desetinná místa"],
        ["30,-", "Zadejte částku číslem, například 30 nebo 30,50"],
        ["30 Kč", "Zadejte částku číslem, například 30 nebo 30,50"],
      ]) {
        if (typed === "30") await type(app, sel("cash-returned-input"), typed);
        else await type(app, sel("cash-returned-input"), typed, { clear: true });
        if (typed === "30") assert.equal(await value(app, sel("cash-returned-input")), "36,0030");
        await waitFor(async () => (await fieldMessage(app, sel("cash-returned-input"))) === message, {
          timeoutMs: WAIT,
          what: `"${message}" under the change given`,
        });
        assert.equal(await count(app, sel("cash-recorded")), 0, "nothing said to be recorded");
        assert.equal(await app.execute(`return document.querySelector('${sel("cash-confirm-btn")}').disabled;`), true);
        // Enter in the field records nothing either.
        await typeFocused(app, ENTER);
        await call(app, "get_setup_status");
        assert.deepEqual((await call(app, "find_cart")).payments, [], `nothing recorded for ${typed}`);
      }
      await screenshotNow(app, "counter-cash-typo.png");
      // Put right, it records the sale and the change given back.
      await type(app, sel("cash-returned-input"), "36", { clear: true });
      await element(app, sel("cash-recorded"), { contains: "vrátit zákazníkovi 36,00" });
      await typeFocused(app, ENTER);
      await waitFor(async () => (await call(app, "find_cart")).payments.length === 1, { timeoutMs: WAIT, what: "the cash recorded" });
      assert.equal((await call(app, "find_cart")).payments[0].amount, 16400);
      await call(app, "remove_cart_payment", { paymentId: (await call(app, "find_cart")).payments[0].paymentId });
      await call(app, "clear_cart");
    }),
  );

  test("a double Enter at the close opens no shift, nor does an empty opening amount", { timeout: STEP }, () =>
    withScreenshot(app, "counter-cash-double-enter", async () => {
      const shift = await call(app, "find_active_closure");
      await go(app, "closures");
      await type(app, sel("closure-actual-cash"), "1000");
      // The press that closes and a second one 300 ms later, as a hurried double press gives them.
      await app.cmd("POST", "/actions", {
        actions: [
          {
            type: "key",
            id: "keyboard",
            actions: [
              { type: "keyDown", value: ENTER },
              { type: "keyUp", value: ENTER },
              { type: "pause", duration: 300 },
              { type: "keyDown", value: ENTER },
              { type: "keyUp", value: ENTER },
            ],
          },
        ],
      });
      await app.cmd("DELETE", "/actions");
      await element(app, sel("closure-open-card"));
      await waitFor(async () => (await app.execute("return document.activeElement?.dataset.testid;")) === "closure-starting-cash", {
        timeoutMs: WAIT,
        what: "the opening amount focused",
      });
      // And one more the moment the form shows: the press meant for the close opens nothing.
      await typeFocused(app, ENTER);
      await call(app, "get_setup_status");
      assert.equal(await call(app, "find_active_closure"), null, "no shift opened by the second Enter");
      const closed = await call(app, "get_x_report_summary", { closureId: shift.id });
      assert.equal(closed.closure.status, "CLOSED");
      assert.equal(closed.closure.actualCash, 100000);
      assert.equal(await fieldMessage(app, sel("closure-starting-cash")), null, "the stray Enter is not answered with a refusal");
      // The opening amount is required: nothing typed is refused, no shift with 0 Kč.
      await click(app, sel("closure-open-submit"));
      await waitFor(async () => (await fieldMessage(app, sel("closure-starting-cash"))) === "Zadejte platnou částku", {
        timeoutMs: WAIT,
        what: "the empty opening amount refused",
      });
      assert.equal(await call(app, "find_active_closure"), null, "no shift opened with nothing typed");
      await screenshotNow(app, "counter-cash-open-refused.png");
      // Typed, Enter opens it.
      await type(app, sel("closure-starting-cash"), "1 000");
      await typeFocused(app, ENTER);
      await waitFor(async () => (await call(app, "find_active_closure"))?.startingCash === 100000, { timeoutMs: WAIT, what: "the new shift" });
    }),
  );

  test("the close after a logged-out cashier's cash cart names a cart the parked list shows", { timeout: STEP }, () =>
    withScreenshot(app, "counter-cash-close-parks", async () => {
      await switchUser(app, CASHIER);
      await call(app, "add_manual_to_cart", { name: "Šrouby M6", unitPriceGross: 5000, taxId: fixture.taxes[21].id });
      await call(app, "add_cart_payment", { payment: { method: "CASH", amount: 5000 } });
      await logOut(app);
      await logIn(app, MANAGER);
      await go(app, "closures");
      await type(app, sel("closure-actual-cash"), "1 050");
      await click(app, sel("closure-close-submit"));
      const refusal = `převezměte odložený košík uživatele ${CASHIER.name} a dokončete prodej nebo odeberte platbu (hotovost 50,00 Kč)`;
      await waitForText(app, sel("refusal"), refusal);
      assert.notEqual(await call(app, "find_active_closure"), null, "the shift stays open");
      // The cart it names stands in the parked list, to be taken over.
      await go(app, "register");
      await openParkedCarts(app);
      await element(app, sel("parked-cart-row"), { contains: CASHIER.name });
      await element(app, sel("parked-cart-row"), { contains: "Převzít" });
      await screenshotNow(app, "counter-cash-parked.png");
      await click(app, sel("take-over-cart-btn"));
      await waitFor(async () => (await call(app, "find_cart")).payments.length === 1, { timeoutMs: WAIT, what: "the cart taken over" });
      const cart = await call(app, "find_cart");
      await call(app, "remove_cart_payment", { paymentId: cart.payments[0].paymentId });
      await call(app, "clear_cart");
    }),
  );

  test("the restore's confirmation shows its whole warning and the chosen file's name at 1024×768", { timeout: STEP }, () =>
    withScreenshot(app, "counter-cash-restore", async () => {
      const dir = join(fixture.dirs.root, "USB-DISK", "Zalohy pokladny Zelezarstvi U Kovare");
      mkdirSync(dir, { recursive: true });
      const file = join(dir, "zaloha_pred_inventurou_hlavni_pokladna_2026-12-18_0815_kopie_pro_ucetni_kancelar.db");
      await call(app, "create_backup_export", { targetPath: file });
      try {
        for (const scale of [1, 1.5]) {
          await setScale(scale);
          await go(app, "settings/backup");
          fixture.answerNextDialog(file);
          await click(app, sel("backup-restore-file"));
          await element(app, sel("backup-restore-warning"));
          await element(app, sel("backup-restore-confirm"));
          const box = await app.execute(
            `const el = document.querySelector(arguments[0]);
             const r = el.getBoundingClientRect();
             const cut = [...document.querySelectorAll(".mantine-Modal-content *")].filter((e) => e.clientWidth > 0 && e.scrollWidth > e.clientWidth + 1).map((e) => e.textContent.slice(0, 40));
             return { top: r.top, bottom: r.bottom, left: r.left, right: r.right, cut, path: document.querySelector(arguments[1]).textContent };`,
            sel("backup-restore-warning"),
            sel("backup-restore-path"),
          );
          await screenshotNow(app, `counter-cash-restore-${scale}.png`);
          assert.ok(box.top >= 0 && box.left >= 0 && box.bottom <= 768 && box.right <= 1024, `the warning in the window at ${scale}: ${JSON.stringify(box)}`);
          assert.deepEqual(box.cut, [], `nothing cut in the confirmation at ${scale}`);
          assert.equal(box.path, `Vybraná záloha: ${file}`);
          await clickInModalButton("Zrušit");
          await waitFor(async () => (await count(app, sel("backup-restore-confirm"))) === 0, { timeoutMs: WAIT, what: "the confirmation closed" });
        }
      } finally {
        await setScale(1);
      }
    }),
  );
});
