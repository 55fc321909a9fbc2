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

  test("a slow call and fast ones in flight together each get their own reply", () =>
    withScreenshot(app, "slow-and-fast-calls", async () => {
      // Adding a user hashes the PIN with bcrypt at cost 12 first, by far the slowest call there
      // is; the reads sent after it are answered while it runs. Replies matched to calls by their
      // order instead of their id would hand the user to the first read.
      const { replies, settled } = await app.executeAsync(`const done = arguments[0];
        const bridge = window.__TALMENO__;
        const settled = [];
        const track = (name, call) => call.then(
          (value) => { settled.push(name); return { name, ok: true, value }; },
          (reason) => { settled.push(name); return { name, ok: false, error: String(reason) }; });
        Promise.all([
          track("add_user", bridge.invoke("add_user", { data: { name: "Souběžná Vedoucí", role: "MANAGER", pin: "2580" } })),
          track("get_setup_status", bridge.invoke("get_setup_status", {})),
          track("get_taxes", bridge.invoke("get_taxes", {})),
          track("get_sequence_settings", bridge.invoke("get_sequence_settings", {})),
        ]).then((replies) => done({ replies, settled }));`);
      assert.equal(settled.at(-1), "add_user", `the slow call was answered last: ${JSON.stringify(settled)}`);
      for (const r of replies) assert.ok(r.ok, `${r.name}: ${r.error}`);
      const [user, status, taxes, sequences] = replies.map((r) => r.value);
      assert.deepEqual([user.name, user.role], ["Souběžná Vedoucí", "MANAGER"]);
      assert.deepEqual(Object.keys(status).sort(), ["hasManager", "isReady"]);
      assert.ok(Array.isArray(taxes), JSON.stringify(taxes));
      assert.equal(typeof sequences.deviceId, "string", JSON.stringify(sequences));
      assert.deepEqual((await app.invoke("get_users")).value.map((u) => u.name), ["Souběžná Vedoucí"]);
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
