// The keyboard alone: keys sent to whatever has the focus, and Tab pressed until the focus
// reaches a wanted control, as a person without a mouse (or a scanner) reaches it.
import { ENTER, typeFocused, WAIT } from "./backoffice.mjs";
import { waitFor } from "./harness.mjs";

export const TAB = "\uE004";
export const SHIFT_TAB = "\uE008\uE004\uE008";
export const ARROW_LEFT = "\uE012";
export const ARROW_RIGHT = "\uE014";
export { ENTER };

// What has the focus: its test id, tag, text and link target.
export function focused(app) {
  return app.execute(`const el = document.activeElement;
    if (!el || el === document.body) return null;
    return { testId: el.getAttribute("data-testid"), tag: el.tagName, text: el.textContent.replace(/\\s+/g, " ").trim(),
             href: el.getAttribute("href"), value: el.value ?? null, checked: el.checked ?? null };`);
}

// Presses Tab (or Shift+Tab) until `wanted(focused)` holds; fails after `max` presses.
export async function tabTo(app, wanted, { back = false, max = 40, what = "the control" } = {}) {
  for (let i = 0; i <= max; i++) {
    const now = await focused(app);
    if (now && wanted(now)) return now;
    await typeFocused(app, back ? SHIFT_TAB : TAB);
  }
  throw new Error(`${what} not reached with ${max} presses of ${back ? "Shift+Tab" : "Tab"}`);
}

export function waitFocused(app, wanted, what) {
  return waitFor(
    async () => {
      const now = await focused(app);
      return now && wanted(now) ? now : undefined;
    },
    { timeoutMs: WAIT, what: `${what} focused` },
  );
}
