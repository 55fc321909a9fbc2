// A second start while the register runs hands over to the first one and leaves.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { once } from "node:events";
import { describe, test } from "node:test";
import { appForSuite, STEP_TIMEOUT, withScreenshot } from "./lib/harness.mjs";

describe("single instance", { timeout: STEP_TIMEOUT }, () => {
  const app = appForSuite();

  test("a second start exits 0 and the first window keeps answering", () =>
    withScreenshot(app, "second-start", async () => {
      const urlBefore = await app.currentUrl();
      // Same home, data folder and session bus as the running window; no automation.
      const second = spawn(app.binary, [], { env: app.env, stdio: ["ignore", "pipe", "pipe"] });
      let output = "";
      second.stdout.on("data", (c) => (output += c));
      second.stderr.on("data", (c) => (output += c));
      const timer = setTimeout(() => second.kill("SIGKILL"), 30_000);
      const [code, signal] = await once(second, "exit");
      clearTimeout(timer);
      assert.equal(signal, null, `second start was killed (${signal}); it never left:\n${output}`);
      assert.equal(code, 0, `second start exit status:\n${output}`);

      assert.equal(await app.currentUrl(), urlBefore);
      assert.equal(await app.execute("return document.readyState;"), "complete");
      const reply = await app.invoke("no_such_command", {});
      assert.equal(reply.error, "Command no_such_command not found");
    }));
});
