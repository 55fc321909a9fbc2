import { afterEach, describe, expect, it, vi } from "vitest";
import { makeQueryClient } from "./queryClient";

afterEach(() => vi.restoreAllMocks());

// Outside the window the logger writes errors to the console.
describe("a failed mutation", () => {
  it.each([
    { meta: { failureLog: "Chyba při archivaci dokumentu: " }, logged: ["Chyba při archivaci dokumentu: Dokument nenalezen"] },
    { meta: undefined, logged: [] },
  ])("is logged by its context only ($meta)", async ({ meta, logged }) => {
    const console = vi.spyOn(globalThis.console, "error").mockImplementation(() => {});
    const onError = vi.fn();
    const client = makeQueryClient();
    const mutation = client.getMutationCache().build(client, {
      mutationFn: () => Promise.reject(new Error("Dokument nenalezen")),
      meta,
      onError,
    });
    await expect(mutation.execute(undefined)).rejects.toThrow("Dokument nenalezen");
    expect(console.mock.calls.map((c) => c[0])).toEqual(logged);
    expect(onError).toHaveBeenCalledOnce();
  });
});
