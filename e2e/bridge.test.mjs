// The page's bridge to the back end: command calls and log records.
import assert from "node:assert/strict";
import { randomUUID } from "node:crypto";
import { existsSync, readFileSync } from "node:fs";
import { describe, test } from "node:test";
import { appForSuite, STEP_TIMEOUT, waitFor, withScreenshot } from "./lib/harness.mjs";

describe("bridge", { timeout: STEP_TIMEOUT }, () => {
  const app = appForSuite();

  test("a command the back end does not know is refused with its name", () =>
    withScreenshot(app, "unknown-command", async () => {
      for (const name of ["no_such_command", "get_setup_status_"]) {
        const reply = await app.invoke(name, {});
        assert.equal(reply.ok, false, `${name} answered ${JSON.stringify(reply)}`);
        assert.equal(reply.error, `Command ${name} not found`);
        assert.equal(reply.errorType, "string", "the rejection is the error text itself");
      }
    }));

  test("calls in flight at the same time each get their own answer", () =>
    withScreenshot(app, "concurrent-calls", async () => {
      const errors = await app.executeAsync(`const done = arguments[0];
        const names = Array.from({ length: 20 }, (_, i) => "missing_" + i);
        Promise.allSettled(names.map((n) => window.__TALMENO__.invoke(n, {})))
          .then((all) => done(all.map((r) => r.status === "rejected"
            ? (typeof r.reason === "string" ? r.reason : r.reason && r.reason.message) : "resolved")));`);
      assert.deepEqual(errors, Array.from({ length: 20 }, (_, i) => `Command missing_${i} not found`));
    }));

  test("a record the page logs reaches the log file", () =>
    withScreenshot(app, "page-log", async () => {
      const marker = `e2e-marker-${randomUUID()}`;
      const logged = await app.log("info", marker);
      assert.deepEqual(logged, { ok: true });
      const line = await waitFor(
        () => {
          if (!existsSync(app.logFile)) return undefined;
          return readFileSync(app.logFile, "utf8").split("\n").find((l) => l.includes(marker));
        },
        { timeoutMs: 5000, what: `${marker} in ${app.logFile}` },
      );
      assert.match(line, /^\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[[^\]]*\]\[INFO\] /);
    }));
});
