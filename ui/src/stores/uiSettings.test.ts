import { beforeAll, describe, expect, it } from "vitest";

// A storage of the page's own kind, so the store persists the way it does in the window.
const saved = new Map<string, string>();
(globalThis as unknown as { localStorage: Storage }).localStorage = {
  getItem: (k: string) => saved.get(k) ?? null,
  setItem: (k: string, v: string) => void saved.set(k, v),
  removeItem: (k: string) => void saved.delete(k),
  clear: () => saved.clear(),
  key: () => null,
  length: 0,
} as Storage;
// A hand-edited entry from before the page started.
saved.set("pos-ui-settings", JSON.stringify({ state: { scale: 3 }, version: 0 }));

let mod: typeof import("./uiSettings");
beforeAll(async () => {
  mod = await import("./uiSettings");
});

describe("interface scale", () => {
  it("reads a stored out-of-range scale back inside the range", () => {
    expect(mod.useUiSettingsStore.getState().scale).toBe(1.5);
  });

  it.each([
    { value: 2, stored: 1.5 },
    { value: 0.5, stored: 0.85 },
    { value: 1.5, stored: 1.5 },
    { value: 0.85, stored: 0.85 },
    { value: 1.2, stored: 1.2 },
    { value: 1.51, stored: 1.5 },
    { value: 0.84, stored: 0.85 },
    { value: -1, stored: 0.85 },
    { value: Number.NaN, stored: 1 },
    { value: Number.POSITIVE_INFINITY, stored: 1 },
  ])("$value is kept as $stored", ({ value, stored }) => {
    expect(mod.clampScale(value)).toBe(stored);
    mod.useUiSettingsStore.getState().setScale(value);
    expect(mod.useUiSettingsStore.getState().scale).toBe(stored);
    expect(JSON.parse(saved.get("pos-ui-settings") ?? "{}").state).toEqual({ scale: stored });
  });

  it("resets to 1", () => {
    mod.useUiSettingsStore.getState().setScale(1.35);
    mod.useUiSettingsStore.getState().resetScale();
    expect(mod.useUiSettingsStore.getState().scale).toBe(1);
  });
});
