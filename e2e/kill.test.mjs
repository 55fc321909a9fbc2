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
import { randomInt } from "node:crypto";
import { describe, test } from "node:test";
import { KillRun } from "./lib/kill_run.mjs";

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
});
