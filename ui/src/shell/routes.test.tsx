// @vitest-environment happy-dom
// The shell in a test DOM with a stand-in bridge: what the guards and loaders do before any
// screen is drawn.
import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { provideKitDom } from "../testing/kitDom";
import { mountAppAt } from "../testing/mountApp";

beforeAll(provideKitDom);

type Answer = (command: string, args?: unknown) => Promise<unknown>;
let answer: Answer = () => Promise.reject("not set");
const calls: string[] = [];
(window as unknown as { __TALMENO__: unknown }).__TALMENO__ = {
  invoke: (command: string, args?: unknown) => {
    calls.push(command);
    return answer(command, args);
  },
  log: () => Promise.resolve(),
};

afterEach(() => {
  cleanup();
  calls.length = 0;
});

const mountAt = (path: string) => mountAppAt(path);

describe("setup status", () => {
  it("that cannot be read shows its error and a retry instead of the wizard", async () => {
    answer = (command) =>
      command === "get_setup_status" ? Promise.reject("database is locked") : Promise.resolve([]);
    await mountAt("/");
    expect(await screen.findByText("Nepodařilo se ověřit stav inicializace aplikace ze serveru.")).toBeTruthy();
    expect(screen.queryByText("Prvotní nastavení pokladny")).toBeNull();
    expect(screen.queryByText("Vyberte uživatele pro přihlášení")).toBeNull();

    // The back end answers on the retry: a system without a manager gets the wizard.
    answer = (command) =>
      command === "get_setup_status" ? Promise.resolve({ hasManager: false, isReady: false }) : Promise.resolve([]);
    await act(async () => {
      fireEvent.click(screen.getByText("Zkusit znovu"));
    });
    expect(await screen.findByText("Prvotní nastavení pokladny", {}, { timeout: 3000 })).toBeTruthy();
    expect(calls.filter((c) => c === "get_setup_status")).toHaveLength(2);
  });
});

describe("ids in paths", () => {
  it.each(["/sales/abc", "/sales/0190b2c4-7d1e-0a3b-9c4d-5e6f7a8b9c0d", "/customers/42", "/closures/not-a-uuid"])(
    "%s is not found without asking the back end",
    async (path) => {
      const { useAuthStore } = await import("../stores/auth");
      useAuthStore.setState({
        user: { id: "0190b2c4-7d1e-7a3b-9c4d-5e6f7a8b9c0d" as never, name: "Jana", role: "MANAGER", isArchived: false },
        isAuthenticated: true,
      });
      const { useSetupStatusStore } = await import("../stores/setupStatus");
      useSetupStatusStore.setState({ status: { hasManager: true, isReady: true }, error: null });
      answer = () => Promise.resolve(null);
      await mountAt(path);
      expect(await screen.findByText("Stránka nenalezena")).toBeTruthy();
      expect(screen.getByText("Zpět na rozcestník").closest("a")?.getAttribute("href")).toBe("/");
      expect(calls.filter((c) => c !== "plugin:log|log")).toEqual([]);
    },
  );
});

describe("manager-only routes", () => {
  const CASHIER = { id: "0190b2c4-7d1e-7a3b-9c4d-5e6f7a8b9c0d", name: "Petr", role: "CASHIER" as const };
  const MANAGER = { ...CASHIER, name: "Jana", role: "MANAGER" as const };
  it.each([
    { who: CASHIER, path: "/settings/printer", lands: "/" },
    { who: CASHIER, path: "/users", lands: "/" },
    { who: CASHIER, path: "/catalog/products/new/goods", lands: "/" },
    { who: CASHIER, path: "/settings", lands: "/" },
    { who: CASHIER, path: "/tax-report", lands: "/" },
    { who: CASHIER, path: "/cash-movements", lands: "/cash-movements" },
    { who: CASHIER, path: "/reports", lands: "/reports" },
    { who: MANAGER, path: "/tax-report", lands: "/tax-report" },
    { who: MANAGER, path: "/settings/audit", lands: "/settings/audit" },
  ])("$who.role at $path lands on $lands", async ({ who, path, lands }) => {
    const { useAuthStore } = await import("../stores/auth");
    useAuthStore.setState({ user: { ...who, id: who.id as never, isArchived: false }, isAuthenticated: true });
    const { useSetupStatusStore } = await import("../stores/setupStatus");
    useSetupStatusStore.setState({ status: { hasManager: true, isReady: true }, error: null });
    answer = () => Promise.resolve([]);
    const router = await mountAt(path);
    // A screen's module is transformed on first use; on a busy machine that takes seconds.
    await waitFor(() => expect(router.state.status).toBe("idle"), { timeout: 15_000 });
    expect(router.state.location.pathname).toBe(lands);
  });
});
