// How the interface is displayed: its font, and the bounds of its scale and where the display
// settings keep it. The main module reads these before the kit and the settings store are loaded.

// The kit's default font list starts with the system fonts of Apple's and Microsoft's systems
// and of Android, then Helvetica and Arial; a Linux register has none of them, or only
// look-alikes by alias. The web view asks the system's font configuration for every name on the
// list, for every size and weight a screen shows, before it reaches the generic family: on the
// first screen of a start that took longer than drawing it. The generic sans-serif is the
// desktop's own font, which is what the list stands for on the other systems.
export const UI_FONT_FAMILY = "sans-serif";

export const MIN_SCALE = 0.85;
export const MAX_SCALE = 1.5;
export const UI_SETTINGS_KEY = "pos-ui-settings";

export function clampScale(value: number): number {
  if (!Number.isFinite(value)) return 1;
  return Math.min(MAX_SCALE, Math.max(MIN_SCALE, value));
}

/** The scale the settings store will start with: the stored one inside the bounds, else 1. */
export function storedScale(win: Pick<Window, "localStorage">): number {
  try {
    const stored = win.localStorage.getItem(UI_SETTINGS_KEY);
    if (stored === null) return 1;
    const scale = (JSON.parse(stored) as { state?: { scale?: unknown } } | null)?.state?.scale;
    return typeof scale === "number" ? clampScale(scale) : 1;
  } catch {
    return 1;
  }
}
