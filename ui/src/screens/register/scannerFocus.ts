// The barcode scanner types into whatever has the focus, then presses Enter. The register keeps
// the focus in the product search, with its text selected, so the next scan replaces the last one.

import { OPEN_DIALOG } from "../../shell/dialogs";
import { returnFocusAfterDialog, screenHome } from "../../shell/focusReturn";

const SEARCH = '[data-testid="product-search-input"]';
// A closing dialog leaves the page over a few frames; one that another dialog replaced keeps
// the focus where that one put it.
const FRAMES_TO_WAIT = 10;

export function focusProductSearch(): void {
  const attempt = (left: number) => {
    const field = document.querySelector<HTMLInputElement>(SEARCH);
    if (!field) return;
    if (document.querySelector(OPEN_DIALOG)) {
      if (left > 0) requestAnimationFrame(() => attempt(left - 1));
      return;
    }
    field.focus();
    field.select();
  };
  attempt(FRAMES_TO_WAIT);
}

/**
 * After a click on the cart (+, −, the bin, the customer) or a recorded payment: the focus goes
 * back to the product search unless it is there already. A scan that has begun meanwhile is not
 * selected away under the scanner's next digits.
 */
export function keepScannerInSearch(): void {
  const field = document.querySelector<HTMLInputElement>(SEARCH);
  if (field && document.activeElement === field) return;
  focusProductSearch();
}

/**
 * Props of a register dialog that hands the focus back to the product search once it is gone;
 * on a view without the search, back where the person was.
 */
export const BACK_TO_SEARCH = {
  returnFocus: false,
  onExitTransitionEnd: () => {
    if (document.querySelector(SEARCH)) focusProductSearch();
    else returnFocusAfterDialog();
  },
} as const;

/**
 * After the register changed its view: the switch that held the focus is gone with the old view.
 * A view that takes the focus itself (the product search, the received cash) keeps it; one that
 * does not (a refund's views) gets it on the product search, else on its own view switch.
 */
export function focusAfterViewSwitch(): void {
  const attempt = (left: number) => {
    const active = document.activeElement;
    if (active !== null && active !== document.body) return;
    const target = screenHome();
    if (target && !document.querySelector(OPEN_DIALOG)) {
      target.focus();
      return;
    }
    if (left > 0) requestAnimationFrame(() => attempt(left - 1));
  };
  requestAnimationFrame(() => attempt(FRAMES_TO_WAIT));
}
