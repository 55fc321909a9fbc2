// @vitest-environment happy-dom
// The page's main module when the application's modules cannot be loaded: the window says so in
// Czech, after the first screen's tiles as well as without them, and never stays empty.
import { afterEach, describe, expect, it, vi } from "vitest";
import { FIRST_SCREEN_ID, LOAD_FAILURE_ID } from "./shell/firstScreen";

vi.mock("./app", () => {
  throw new Error("Importing a module script failed.");
});

const MANAGER = { id: "0190b2c4-7d1e-7a3b-9c4d-5e6f7a8b9c01", name: "Jana Nováková", role: "MANAGER", isArchived: false };
const logged: string[] = [];
let setUp = true;
(window as unknown as { __TALMENO__: unknown }).__TALMENO__ = {
  invoke: (command: string) => {
    if (command === "get_setup_status") return Promise.resolve({ hasManager: setUp, isReady: setUp });
    if (command === "get_users") return Promise.resolve(setUp ? [MANAGER] : []);
    return Promise.resolve(null);
  },
  log: (_level: number, message: string) => {
    logged.push(message);
    return Promise.resolve();
  },
};

afterEach(() => {
  document.getElementById(LOAD_FAILURE_ID)?.remove();
  document.getElementById(FIRST_SCREEN_ID)?.remove();
  window.history.replaceState(null, "", "/");
  logged.length = 0;
  vi.resetModules();
});

describe("an application that cannot be loaded", () => {
  it.each([
    { what: "after the login tiles were drawn", shop: true },
    { what: "where the first screen was the application's to draw", shop: false },
  ])("shows a Czech error view $what", async ({ shop }) => {
    setUp = shop;
    await import("./main");
    await vi.waitFor(() => expect(document.getElementById(LOAD_FAILURE_ID)).not.toBeNull(), { timeout: 5_000 });
    const view = document.getElementById(LOAD_FAILURE_ID)!;
    expect(view.textContent).toContain("Aplikaci se nepodařilo načíst.");
    expect(view.textContent).toContain("Zkuste ji načíst znovu.");
    expect(document.getElementById(FIRST_SCREEN_ID)).toBeNull();
    await vi.waitFor(() => expect(logged.some((l) => l.startsWith("Aplikaci se nepodařilo načíst: "))).toBe(true));

    const reload = vi.spyOn(window.location, "reload").mockImplementation(() => {});
    try {
      view.querySelector<HTMLButtonElement>('[data-testid="load-failure-reload"]')!.click();
      expect(reload).toHaveBeenCalledTimes(1);
    } finally {
      reload.mockRestore();
    }
  });
});
