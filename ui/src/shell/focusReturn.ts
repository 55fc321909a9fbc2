// Where the focus goes when a dialog has closed: back where the person was. The kit hands it to
// the control that opened the dialog; when that control is gone or disabled by then (a payout
// button with nothing left to pay out, a row the dialog's action removed), the focus would fall to
// the page itself, and the next Tab starts from the top of the page. It goes instead to the
// nearest control still there in the part of the screen the person was in; so too when the
// control holding the focus is disabled under it.

import { dialogOpen } from "./dialogs";

const DIALOG = ".mantine-Modal-root, [role='dialog']";
const FOCUSABLE =
  "a[href], button:not([disabled]), input:not([disabled]):not([type='hidden']), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex='-1'])";
// A frame or two for the kit to hand the focus back itself; the closing dialog leaves the page over a few more.
const FRAMES_TO_WAIT = 12;

// The last element focused outside any dialog, and its ancestors then, nearest first.
let last: { element: HTMLElement; ancestors: HTMLElement[] } | null = null;
let tracking = false;

// The element that holds the focus now, in a dialog or not, and whether it was in one.
let holder: HTMLElement | null = null;
let heldInDialog = false;
// When a dialog last went away with the focus in it; the data it changed is read again just after.
let dialogGoneAt = Number.NEGATIVE_INFINITY;
const DIALOG_SETTLE_MS = 2_000;

function remember(e: FocusEvent) {
  const el = e.target;
  if (!(el instanceof HTMLElement)) return;
  holder = el;
  heldInDialog = el.closest(DIALOG) !== null;
  if (heldInDialog) return;
  const ancestors: HTMLElement[] = [];
  for (let p = el.parentElement; p && p !== document.body; p = p.parentElement) ancestors.push(p);
  last = { element: el, ancestors };
}

/**
 * Follows the focus for the life of the page. When the element holding it leaves the page or is
 * disabled under it (a dialog taken away at once, a button that a new read of the data turns
 * off or replaces), the focus goes back where the person was.
 */
export function trackFocus(): void {
  if (tracking) return;
  tracking = true;
  document.addEventListener("focusin", remember, true);
  if (typeof MutationObserver === "undefined") return;
  new MutationObserver(() => {
    const el = holder;
    if (el === null) return;
    const gone = !el.isConnected;
    if (!gone && !el.matches(":disabled")) return;
    // A control disabled under the focus may keep it, and takes no key: as good as none. A
    // button only waiting on its own action (loading) gets it back; a dialog's is the dialog's business.
    const active = document.activeElement;
    const keptByDisabled = active === el && !gone && !el.hasAttribute("data-loading") && el.closest(DIALOG) === null;
    if (active !== null && active !== document.body && !keptByDisabled) return;
    holder = null;
    // A control taken away is another screen's business (a new screen puts the focus where it
    // wants), unless it was a dialog's, or the control the focus went back to just after one.
    const inDialog = el.closest(DIALOG) !== null || heldInDialog;
    if (gone && !inDialog && performance.now() - dialogGoneAt > DIALOG_SETTLE_MS) return;
    if (gone && inDialog) dialogGoneAt = performance.now();
    requestAnimationFrame(() => focusHome()?.focus());
  }).observe(document.body, { childList: true, subtree: true, attributes: true, attributeFilter: ["disabled"] });
}

const usable = (el: HTMLElement) =>
  el.isConnected && !el.matches(":disabled") && el.getClientRects().length > 0 && !el.closest(DIALOG);

/** The element that should take the focus back, or null when the focus is somewhere already. */
export function focusHome(): HTMLElement | null {
  const active = document.activeElement;
  if (active !== null && active !== document.body && active.isConnected && !active.matches(":disabled")) return null;
  if (last === null) return null;
  if (usable(last.element)) return last.element;
  // The same control drawn anew (a screen rebuilt for a new record) is where the person was.
  const id = last.element.dataset.testid;
  if (id !== undefined) {
    const again = [...document.querySelectorAll<HTMLElement>(`[data-testid="${CSS.escape(id)}"]`)].find(usable);
    if (again) return again;
  }
  for (const ancestor of last.ancestors) {
    if (!ancestor.isConnected) continue;
    const candidate = [...ancestor.querySelectorAll<HTMLElement>(FOCUSABLE)].find(usable);
    if (candidate) return candidate;
    // A part of the screen of its own (a column of the register): a control of another part is
    // not where the person was; the screen's own starting point is.
    if (ancestor.hasAttribute("data-focus-scope")) break;
  }
  return screenHome();
}

/**
 * The control a screen starts from (marked `data-focus-home`, the lowest value first: the
 * register's product search, else its view switch), for when the one the person was at is gone.
 */
export function screenHome(): HTMLElement | null {
  const marked = [...document.querySelectorAll<HTMLElement>("[data-focus-home]")].sort(
    (a, b) => Number(a.dataset.focusHome) - Number(b.dataset.focusHome),
  );
  for (const el of marked) {
    const target = el.matches(FOCUSABLE)
      ? el
      : (el.querySelector<HTMLElement>("input:checked:not([disabled])") ??
        [...el.querySelectorAll<HTMLElement>(FOCUSABLE)].find(usable) ??
        null);
    if (target && usable(target)) return target;
  }
  return null;
}

/** After a dialog has closed: the focus back where the person was, unless it is somewhere already. */
export function returnFocusAfterDialog(): void {
  const attempt = (left: number) => {
    if (dialogOpen()) {
      if (left > 0) requestAnimationFrame(() => attempt(left - 1));
      return;
    }
    const home = focusHome();
    dialogGoneAt = performance.now();
    if (home) home.focus();
    else if (left > 0 && (document.activeElement === null || document.activeElement === document.body))
      requestAnimationFrame(() => attempt(left - 1));
  };
  requestAnimationFrame(() => attempt(FRAMES_TO_WAIT));
}
