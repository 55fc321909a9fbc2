import { afterEach, beforeAll, describe, expect, it } from "vitest";

const saved = new Map<string, string>();
(globalThis as unknown as { sessionStorage: Storage }).sessionStorage = {
  getItem: (k: string) => saved.get(k) ?? null,
  setItem: (k: string, v: string) => void saved.set(k, v),
  removeItem: (k: string) => void saved.delete(k),
  clear: () => saved.clear(),
  key: () => null,
  length: 0,
} as Storage;

let useAuthStore: typeof import("./auth").useAuthStore;
beforeAll(async () => {
  ({ useAuthStore } = await import("./auth"));
});

const ID = "0190b2c4-7d1e-7a3b-9c4d-5e6f7a8b9c0d";
const logged: unknown[] = [];
function bridge(invoke: () => Promise<unknown>) {
  (globalThis as unknown as { window: unknown }).window = {
    __TALMENO__: { invoke, log: (level: number, message: string) => void logged.push([level, message]) },
  };
}
afterEach(() => {
  delete (globalThis as unknown as { window?: unknown }).window;
  logged.length = 0;
  useAuthStore.getState().logout();
});

describe("login", () => {
  it.each([
    {
      name: "a refused PIN",
      invoke: () => Promise.reject("Authentication failed"),
      error: "Nesprávný PIN kód nebo byl uživatel archivován.",
      log: "Neplatné přihlášení (backend): Authentication failed",
    },
    {
      name: "a reply that is no user",
      invoke: () => Promise.resolve({ id: "x", name: "Eva", role: "CASHIER" }),
      error: "Chyba při zpracování dat ze serveru.",
      log: "Chyba validace dat (přihlášení): ",
    },
    {
      name: "no answer at all",
      invoke: () => Promise.reject(new Error("bridge gone")),
      error: "Neočekávaná chyba při komunikaci s aplikací.",
      log: "Neočekávaná chyba při přihlašování: bridge gone",
    },
  ])("$name keeps nobody logged in", async ({ invoke, error, log }) => {
    bridge(invoke);
    expect(await useAuthStore.getState().login(ID as never, "0000")).toBe(false);
    const s = useAuthStore.getState();
    expect(s).toMatchObject({ user: null, isAuthenticated: false, isLoading: false, error });
    expect(logged).toHaveLength(1);
    expect(logged[0]).toEqual([5, expect.stringContaining(log)]);
  });

  it("stores the user in session storage, and logout forgets it but keeps the error", async () => {
    bridge(() => Promise.reject("Authentication failed"));
    await useAuthStore.getState().login(ID as never, "1");
    bridge(() => Promise.resolve({ id: ID, name: "Eva", role: "MANAGER", isArchived: false }));
    expect(await useAuthStore.getState().login(ID as never, "1234")).toBe(true);
    expect(useAuthStore.getState()).toMatchObject({ isAuthenticated: true, error: null });
    expect(JSON.parse(saved.get("auth-storage") ?? "{}").state).toEqual({
      user: { id: ID, name: "Eva", role: "MANAGER", isArchived: false },
      isAuthenticated: true,
    });
    useAuthStore.setState({ error: "kept" });
    useAuthStore.getState().logout();
    expect(useAuthStore.getState()).toMatchObject({ user: null, isAuthenticated: false, error: "kept" });
    expect(JSON.parse(saved.get("auth-storage") ?? "{}").state).toEqual({ user: null, isAuthenticated: false });
  });
});
