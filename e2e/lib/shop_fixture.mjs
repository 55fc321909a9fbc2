// The set-up most window suites repeat, made once before a suite's tests and taken down after
// them: the loopback stand-ins of the card service and the bank (one throw-away CA for both),
// the file the register's file dialogs answer from, the window on its page (at a size, when
// asked), the shop as the first-run wizard leaves it with its manager and fiscal period, more
// users, the manager logged in (through the bridge, or on the window's login screen) and a shift
// open. Each part is done only when the suite asks for it, so that no suite pays for the set-up
// of another.
//
//   const shop = shopForSuite({ prefix: "talmeno-x-", card: true, manager: MANAGER, users: [CASHIER], shift: {} });
//   test("...", () => call(shop.app, "find_cart"));
//
// `shop.app` stands for the running window inside the tests (as appForSuite's does); the other
// members are read inside the tests too, once the set-up has run.
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before } from "node:test";
import { call, logIn, setUpShop } from "./backoffice.mjs";
import { makeHome, removeHome, startApp, STEP_TIMEOUT } from "./harness.mjs";
import { setSize } from "./register_page.mjs";
import { BankApi, CardService, makeCertificates } from "./standins.mjs";

// Options (every one may be left out):
// - prefix: the name of the suite's temporary folder;
// - env: more variables of the register, an object or a function of the fixture giving one
//   (called once the stand-ins listen and the folders exist);
// - card: the card service's stand-in, `true` or CardService's options; the register is
//   pointed at it (POS_TEST_MOLLIE_URL) and trusts its CA (POS_TEST_CA_FILE);
// - bank: the bank API's stand-in, `true` (POS_TEST_FIO_URL);
// - dialogs: the file dialogs answer from a file of the suite's (POS_TEST_DIALOG_ANSWERS),
//   empty at first: `shop.answerNextDialog(path)`;
// - size: the window's size, {width, height};
// - manager: {name, pin}, the shop's first manager;
// - shop: setUpShop's options ({dic, rates}); null: only the manager is made, no company,
//   numbering, rates or period;
// - login: "window": the manager logs in on the login screen (opened anew, so that the page sees
//   the shop); otherwise through the bridge. Either way the manager is then the back
//   end's logged-in user;
// - users: more users, each {name, pin, role} (role "CASHIER" unless given), made by the manager;
// - shift: a shift opened in the shop's period by `shift.by` (the manager unless given;
//   `startingCash` 0 unless given), who is then the back end's logged-in user;
// - timeout: of the whole set-up (3 minutes unless given).
export function shopForSuite(options = {}) {
  const { prefix = "talmeno-e2e-", card = false, bank = false, dialogs = false, size = null } = options;
  const { manager = null, shop = {}, users = [], login = null, shift = null, timeout = 180_000 } = options;
  const fixture = {
    dirs: null,
    certificates: null,
    card: null,
    bank: null,
    answers: null,
    // setUpShop's records: the VAT rates by rate, the fiscal period, its year; the manager's.
    taxes: null,
    period: null,
    year: null,
    manager: null,
    users: {},
    shift: null,
    answerNextDialog(path) {
      writeFileSync(fixture.answers, `${path}\n`);
    },
    // The record of `user` ({name, pin}: the manager or one of `users`).
    record(user) {
      return user.name === manager?.name ? fixture.manager : fixture.users[user.name];
    },
    // Makes `user` the back end's logged-in user.
    actAs(user) {
      return call(fixture.app, "authenticate_user", { id: fixture.record(user).id, pin: user.pin });
    },
    // Starts the window on the suite's folder and variables, at its size; again once a test has
    // stopped it, to see the register start on the shop's data.
    async start() {
      app = await startApp({ dirs: fixture.dirs, env });
      await app.waitForPage();
      if (size) await setSize(app, size);
    },
  };
  let app;
  let env;
  fixture.app = new Proxy(
    {},
    {
      get(_, key) {
        const value = app[key];
        return typeof value === "function" ? value.bind(app) : value;
      },
    },
  );

  before(
    async () => {
      fixture.dirs = makeHome(prefix);
      env = {};
      if (card || bank) {
        fixture.certificates = makeCertificates(fixture.dirs.root);
        env.POS_TEST_CA_FILE = fixture.certificates.ca;
      }
      if (card) {
        fixture.card = new CardService(fixture.certificates, card === true ? {} : card);
        env.POS_TEST_MOLLIE_URL = await fixture.card.listen();
      }
      if (bank) {
        fixture.bank = new BankApi(fixture.certificates);
        env.POS_TEST_FIO_URL = await fixture.bank.listen();
      }
      if (dialogs) {
        fixture.answers = join(fixture.dirs.root, "dialog-answers.txt");
        writeFileSync(fixture.answers, "");
        env.POS_TEST_DIALOG_ANSWERS = fixture.answers;
      }
      Object.assign(env, typeof options.env === "function" ? options.env(fixture) : options.env);
      await fixture.start();
      if (manager) {
        if (shop) {
          Object.assign(fixture, await setUpShop(app, manager, shop));
        } else {
          fixture.manager = await call(app, "add_user", { data: { name: manager.name, role: "MANAGER", pin: manager.pin } });
        }
        // The window's login (on a page loaded anew, which sees the shop) makes the manager the
        // back end's logged-in user too.
        if (login === "window") {
          await logIn(app, manager);
        } else {
          await fixture.actAs(manager);
        }
        for (const user of users)
          fixture.users[user.name] = await call(app, "add_user", { data: { name: user.name, role: user.role ?? "CASHIER", pin: user.pin } });
        if (shift) {
          const by = shift.by ?? manager;
          if (by.name !== manager.name) await fixture.actAs(by);
          fixture.shift = await call(app, "open_closure", {
            data: {
              openedAt: new Date().toISOString(),
              openedBy: fixture.record(by).id,
              fiscalPeriodId: fixture.period.id,
              startingCash: shift.startingCash ?? 0,
            },
          });
        }
      }
    },
    { timeout },
  );

  after(
    async () => {
      if (app) await app.stop();
      if (fixture.card?.server?.listening) fixture.card.close();
      if (fixture.bank?.server.listening) fixture.bank.close();
      if (fixture.dirs) removeHome(fixture.dirs);
    },
    { timeout: STEP_TIMEOUT },
  );

  return fixture;
}
