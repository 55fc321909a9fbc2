import { afterEach, describe, expect, it, vi } from "vitest";
import { listAuditLogs, verifyAuditLog } from "./audit";

function fakeBridge(answer: () => Promise<unknown>) {
  (globalThis as unknown as { window: unknown }).window = { __TALMENO__: { invoke: answer } };
}
afterEach(() => {
  delete (globalThis as unknown as { window?: unknown }).window;
  vi.restoreAllMocks();
});

// One odd row must not hide the trail: it is logged and the rows are shown as they came.
describe("audit reads", () => {
  it("show rows that fail their check as they came, severity in upper case", async () => {
    const console = vi.spyOn(globalThis.console, "error").mockImplementation(() => {});
    fakeBridge(() => Promise.resolve([{ id: "1", sequence_number: 1, severity: "warn", action: "X" }]));
    const rows = await listAuditLogs();
    expect(rows).toEqual([{ id: "1", sequence_number: 1, severity: "WARN", action: "X" }]);
    expect(console.mock.calls[0]?.[0]).toMatch(/^Audit log entries failed validation \(listAuditLogs\): /);
  });

  it("log a refusal under the command's name and fail with the back end's text", async () => {
    const console = vi.spyOn(globalThis.console, "error").mockImplementation(() => {});
    fakeBridge(() => Promise.reject("database is locked"));
    await expect(verifyAuditLog()).rejects.toThrow(/^database is locked$/);
    expect(console.mock.calls.map((c) => c[0])).toEqual(["verifyAuditLog command error: database is locked"]);
  });
});
