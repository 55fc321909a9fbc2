// What Enter in the register's product search does. A barcode scanner types a code and Enter,
// 5–30 ms a key: the code is looked up as typed, whatever the list's slower search shows, and
// the scan's outcome decides whether the field is emptied for the next one.
import type { Product } from "../../commands/products";
import { listedProducts, type ProductPanelVariant } from "./productRules";

export type ScanDecision =
  /** Exactly one offered product holds the code: it goes into the cart as "Přidat" would. */
  | { kind: "add"; product: Product }
  /** Several products hold it: the list shows them and the cashier chooses; the text is selected. */
  | { kind: "choose" }
  /** A code that no offered product holds: nothing is added and the field is emptied. */
  | { kind: "refused"; message: string }
  /** Any other text: the list follows it as it does while typing. */
  | { kind: "none" };

/** A scanner's codes (EAN, PLU) are digits; such a text that matches nothing is a wrong code. */
export function isCodeText(text: string): boolean {
  return /^[0-9]+$/.test(text);
}

/** `matches`: the active products whose EAN, PLU or SKU is exactly `code`. */
export function decideScan(code: string, matches: readonly Product[], variant: ProductPanelVariant): ScanDecision {
  const offered = listedProducts(matches, variant);
  if (offered.length === 1 && offered[0]) return { kind: "add", product: offered[0] };
  if (offered.length > 1) return { kind: "choose" };
  if (matches.length > 0) return { kind: "refused", message: `Poukaz s kódem ${code} nelze vrátit bez původní účtenky.` };
  if (isCodeText(code)) return { kind: "refused", message: `Kód ${code} nepatří žádnému produktu.` };
  return { kind: "none" };
}

/**
 * The field once a scanned text is dealt with: what was typed after it (the next scan, begun
 * while this one was looked up) stays; anything else the field holds by then was typed over it.
 */
export function withoutScanned(current: string, scanned: string): string {
  return current.startsWith(scanned) ? current.slice(scanned.length) : current;
}

/**
 * The code an Enter ends. A scanner types the next code while the last one is still looked up,
 * so the field then holds both: the new code is what follows the codes still pending (`pending`,
 * taken out of the field in the order they were entered). A field that no longer starts with
 * them was typed over: all of it is the new code. Returns the code's text and what is pending
 * after it.
 */
export function enteredCode(value: string, pending: string): { typed: string; pending: string } {
  const before = value.startsWith(pending) ? pending : "";
  const typed = value.slice(before.length);
  return { typed, pending: before + typed };
}

/** What is still pending once the oldest pending code, `typed`, is dealt with. */
export function afterCode(pending: string, typed: string): string {
  return pending.startsWith(typed) ? pending.slice(typed.length) : "";
}
