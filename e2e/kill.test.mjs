// The register killed with SIGKILL at random moments during a run of checkouts of every
// payment method, started again each time on the same data, and its stored data checked from
// outside after every restart (e2e/lib/kill_run.mjs says what is checked). Every other kill
// lands inside a checkout, and a run with kills to spare must have killed some there. A second
// run stops one checkout at each named moment: before its commit, after it, after its audit
// entry.
//
// The default is a short run; POS_KILL_CHECKOUTS, POS_KILL_MIN_MS, POS_KILL_MAX_MS and
// POS_KILL_SEED make it longer or repeat one (`make kill-test-long` runs the long one).
import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import { randomInt } from "node:crypto";
import { describe, test } from "node:test";
import { KillRun } from "./lib/kill_run.mjs";
import { makeHome, removeHome, startApp, waitFor } from "./lib/harness.mjs";
import { CardService, makeCertificates } from "./lib/standins.mjs";

const number = (name, fallback) => (process.env[name] ? Number(process.env[name]) : fallback);
const checkouts = number("POS_KILL_CHECKOUTS", 100);
const seed = number("POS_KILL_SEED", randomInt(2 ** 31));
const killAfterMs = [number("POS_KILL_MIN_MS", 3000), number("POS_KILL_MAX_MS", 15000)];

describe("kill", () => {
  test(`${checkouts} checkouts with the register killed at random moments (seed ${seed})`, { timeout: (5 + checkouts / 10) * 60_000 }, async (t) => {
    const run = new KillRun({ checkouts, killAfterMs, seed, log: (line) => t.diagnostic(line) });
    try {
      const stats = await run.run();
      t.diagnostic(`figures: ${JSON.stringify(stats)}`);
      console.log(`kill run (seed ${seed}): ${JSON.stringify(stats)}`);
      if (stats.kills >= 4) assert.ok(stats.inFlightKills > 0, `no kill of ${stats.kills} landed inside a checkout (seed ${seed})`);
    } catch (err) {
      err.message += `\n--- talmeno-pos.log (last lines) ---\n${run.logTail()}`;
      throw err;
    } finally {
      await run.stop();
    }
  });

  test(`a checkout stopped before its commit, after it and after its audit entry (seed ${seed})`, { timeout: 10 * 60_000 }, async (t) => {
    const run = new KillRun({ checkouts: 0, killAfterMs, seed, log: (line) => t.diagnostic(line) });
    try {
      const stats = await run.runStops(["before-commit", "after-commit", "after-audit"]);
      t.diagnostic(`figures: ${JSON.stringify(stats)}`);
      assert.equal(stats.stops, 3);
    } catch (err) {
      err.message += `\n--- talmeno-pos.log (last lines) ---\n${run.logTail()}`;
      throw err;
    } finally {
      await run.stop();
    }
  });

  // The card service makes the payment and its answer is held; the register is killed before it
  // comes. After the restart the register looks the request up in the service's list and puts
  // the payment into the cart it was made for, so "Karta" is not pressed a second time blind.
  test("a card payment whose answer was held while the register was killed is in its cart after the restart", { timeout: 5 * 60_000 }, async (t) => {
    const dirs = makeHome("talmeno-kill-card-");
    const certificates = makeCertificates(dirs.root);
    const service = new CardService(certificates);
    const env = { POS_TEST_MOLLIE_URL: await service.listen(), POS_TEST_CA_FILE: certificates.ca, TZ: "Europe/Prague" };
    const call = async (app, command, args = {}) => {
      const r = await app.invoke(command, args);
      assert.ok(r.ok, `${command}: ${r.error}`);
      return r.value;
    };
    let app = await startApp({ dirs, env });
    try {
      await app.waitForPage({ timeoutMs: 60_000 });
      const manager = await call(app, "add_user", { data: { name: "Vedoucí Pádu", role: "MANAGER", pin: "1234" } });
      await call(app, "authenticate_user", { id: manager.id, pin: "1234" });
      await call(app, "update_mollie_settings", { data: { apiToken: "test_e2eKill1234abcd", terminalId: "term_7Mh2Lq" } });
      // The goods first: no card payment goes out for more than the cart owes.
      const tax = await call(app, "add_tax", { data: { name: "Základní", rate: 21 } });
      await call(app, "add_manual_to_cart", { name: "Káva", unitPriceGross: 4990, taxId: tax.id });
      const cart = await call(app, "find_cart");

      service.faults = ["hold"];
      app.invoke("create_mollie_payment", { amount: 4990 }).catch(() => undefined);
      await waitFor(() => service.held.length === 1, { timeoutMs: 30_000, what: "the payment request at the service" });
      const pid = app.pid();
      process.kill(pid, "SIGKILL");
      await waitFor(() => !existsSync(`/proc/${pid}`) || readFileSync(`/proc/${pid}/stat`, "utf8").split(" ")[2] === "Z", {
        timeoutMs: 10_000,
        what: "the killed register to end",
      });
      await app.driver.stop();
      service.releaseHeld();
      t.diagnostic("killed while the answer was held; starting again");

      app = await startApp({ dirs, env });
      await app.waitForPage({ timeoutMs: 60_000 });
      await call(app, "authenticate_user", { id: manager.id, pin: "1234" });
      const recorded = await waitFor(
        async () => {
          const now = await call(app, "find_cart");
          return now.payments.find((p) => p.externalId === "tr_e2e1") ? now : undefined;
        },
        { timeoutMs: 30_000, what: "the payment recorded in its cart after the restart" },
      );
      assert.equal(recorded.id, cart.id);
      assert.equal(recorded.payments.length, 1);
      assert.equal(recorded.payments[0].amount, 4990);
      assert.equal(recorded.payments[0].terminalStatus, "PENDING");
      assert.equal(service.payments.size, 1);
      // Found, it is followed like any other: the terminal takes the card.
      service.pay("tr_e2e1");
      await waitFor(async () => (await call(app, "find_cart")).payments[0].terminalStatus === "PAID", {
        timeoutMs: 30_000,
        what: "the found payment to turn paid",
      });
    } finally {
      await app.stop();
      service.close();
      removeHome(dirs);
    }
  });
});
