// Where the focus goes when the screen changes. The control that held it (a tile, a row's link,
// "Vrátit zboží (Vratka)") leaves with the old screen, and the focus would fall to the page
// itself: the next Tab would start from the header, and a key would go nowhere. Once the new
// screen stands, and unless it has put the focus somewhere itself, the focus goes to the
// screen's own starting control.
import { dialogOpen } from "./dialogs";
import { screenHome } from "./focusReturn";

const FIELD = "input:not([disabled]):not([type='hidden']):not([type='checkbox']):not([type='radio']), textarea:not([disabled])";
const CONTROL =
  "a[href], button:not([disabled]), input:not([disabled]):not([type='hidden']), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex='-1'])";
// A screen and its data usually stand within a few frames; one that waits on a slow read, up
// to this many.
const FRAMES_TO_WAIT = 240;

const usable = (el: HTMLElement) => el.isConnected && !el.matches(":disabled") && el.getClientRects().length > 0 && el.closest("[inert]") === null;

const unfocused = () => document.activeElement === null || document.activeElement === document.body;

/**
 * The control a screen starts from: the one it marks (`data-focus-home`), else the one it asks
 * to be focused (`data-autofocus`), else its first field (a list's search), else its first control.
 */
export function screenStart(main: ParentNode): HTMLElement | null {
  const marked = screenHome();
  if (marked) return marked;
  const candidates = [
    ...main.querySelectorAll<HTMLElement>("[data-autofocus]"),
    ...main.querySelectorAll<HTMLElement>(FIELD),
    ...main.querySelectorAll<HTMLElement>(CONTROL),
  ];
  return candidates.find(usable) ?? null;
}

/**
 * After a move to another screen: the focus on its starting control once the screen is drawn
 * (`ready` tells that the router has finished loading it), unless something has the focus.
 */
export function focusScreenStart(ready: () => boolean, main: () => ParentNode | null): () => void {
  let frame = 0;
  // The control that moved the screen on keeps the focus until the old screen goes with it.
  const from = document.activeElement;
  const attempt = (left: number) => {
    if (!unfocused()) {
      const stays = document.activeElement === from && from !== null && from.isConnected;
      if (!stays || ready()) return;
      if (left > 0) frame = requestAnimationFrame(() => attempt(left - 1));
      return;
    }
    const root = main();
    const target = ready() && !dialogOpen() && root !== null ? screenStart(root) : null;
    if (target) {
      target.focus({ preventScroll: true });
      return;
    }
    if (left > 0) frame = requestAnimationFrame(() => attempt(left - 1));
  };
  frame = requestAnimationFrame(() => attempt(FRAMES_TO_WAIT));
  return () => cancelAnimationFrame(frame);
}
