import { describe, expect, it, vi } from "vitest";
import { callerFrom, LogLevel, logStartupStep } from "./logger";

// The log line names the caller's place; bundled, the logger sits in a script shared with other
// modules, so the place is the first frame outside the logger's own script.
describe("caller of a log line", () => {
  it.each([
    {
      name: "WebKit, bundled",
      stack: [
        "callerPlace@app://localhost/assets/commands-Ab12.js:1:2040",
        "write@app://localhost/assets/commands-Ab12.js:1:2210",
        "logError@app://localhost/assets/commands-Ab12.js:1:2600",
        "login@app://localhost/assets/stores-Cd34.js:3:118",
        "forEach@[native code]",
      ].join("\n"),
      place: "app://localhost/assets/stores-Cd34.js:3:118",
    },
    {
      name: "V8, one file per module",
      stack: [
        "Error",
        "    at callerPlace (http://localhost:5173/src/commands/logger.ts:30:10)",
        "    at write (http://localhost:5173/src/commands/logger.ts:34:17)",
        "    at logError (http://localhost:5173/src/commands/logger.ts:52:3)",
        "    at Object.login (http://localhost:5173/src/stores/auth.ts:31:13)",
      ].join("\n"),
      place: "http://localhost:5173/src/stores/auth.ts:31:13",
    },
    { name: "no stack", stack: undefined, place: "" },
    { name: "only the logger's own frames", stack: "write@app://localhost/assets/c.js:1:2\nlogError@app://localhost/assets/c.js:1:9", place: "" },
  ])("$name", ({ stack, place }) => {
    expect(callerFrom(stack)).toBe(place);
  });
});

// A start-up step is written as the shell's own steps are, without the caller's place, so the
// shell can give it the time since the process started.
describe("start-up step", () => {
  it("goes to the log sink as plain text at the info level", () => {
    const calls: [number, string][] = [];
    vi.stubGlobal("window", { __TALMENO__: { log: (level: number, message: string) => void calls.push([level, message]) } });
    try {
      logStartupStep("login tiles shown");
    } finally {
      vi.unstubAllGlobals();
    }
    expect(calls).toEqual([[LogLevel.Info, "start-up: login tiles shown"]]);
  });
});
