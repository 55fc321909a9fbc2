// The register's ear for a barcode scanner. It sits above the part of the screen that a new cart
// rebuilds, so the keys of a code typed across the rebuild are all heard, and it hears them
// wherever the focus is on the register (a button, a tab, the payments view): a code goes to the
// product search and its product into the cart, in the order scanned, or the screen says which
// code was not taken. What it says stays until the person's next action.
import { Stack, Text } from "@mantine/core";
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { addProductToCart, addVoucherToCart } from "../../commands/cart";
import type { ProductId } from "../../commands/ids";
import { errorMessage, logError } from "../../commands/logger";
import { findProductsByCode, searchProducts, type Product } from "../../commands/products";
import { refusalText } from "../../components/refusal";
import { dialogOpen as anyDialogOpen } from "../../shell/dialogs";
import { BURST_GAP_MS, codeOfCzechRow, digitOfKeyCode, IdleClock, KeyBuffer, type KeyTarget } from "./keyBuffer";
import { listedProducts, type ProductPanelVariant } from "./productRules";
import { decideScan, isCodeText, unknownCodeMessage } from "./scan";
import { focusProductSearch } from "./scannerFocus";
import { useRegisterAction, type RefusalSlot } from "./useCart";

export { BURST_GAP_MS };

export type VoucherProduct = Extract<Product, { type: "VOUCHER" }>;

export const PRODUCT_SORT = [
  { field: "priority", direction: "desc" },
  { field: "name", direction: "asc" },
] as const;

/** What the scanner asks of the product search while it is shown. */
export type SearchHandle = {
  /** A code's Enter: the field is emptied for the next one, within the Enter's own event. */
  emptyField: () => void;
  /** A text's Enter: the field holds it and the list follows it at once. */
  showText: (text: string) => void;
  /** The list shows what `text` matches, the text kept in a field nobody has typed into since, selected. */
  listFor: (text: string) => void;
  /** A text dealt with (its product added) leaves the field; what was typed after it stays. */
  takeOff: (text: string) => void;
  /** A variable-price voucher product asks for its value. */
  askValue: (product: VoucherProduct) => void;
};

type ScannerApi = {
  /** The product search registers itself while it is shown; the function returned lets go. */
  attach: (handle: SearchHandle) => () => void;
  clearNotes: () => void;
};

const ApiContext = createContext<ScannerApi | null>(null);
const NotesContext = createContext<readonly string[]>([]);

export function useScannerApi(): ScannerApi {
  const api = useContext(ApiContext);
  if (!api) throw new Error("useScannerApi must be used within RegisterScanner");
  return api;
}

/** The codes refused since the person's last action, oldest first. */
export function useScanNotes(): readonly string[] {
  return useContext(NotesContext);
}

// At most this many refusals are listed at once; a longer burst keeps its newest.
const MAX_NOTES = 5;
const MODIFIERS = new Set(["Shift", "Control", "Alt", "AltGraph", "Meta", "CapsLock", "NumLock", "Dead"]);
const NOT_TYPED_INTO = new Set(["checkbox", "radio", "button", "submit", "reset", "range", "color", "file", "image"]);
const SEARCH_ID = "product-search-input";
// The page's clock beats this long after the last key: a longer pause is a person's anyway.
const BEAT_AFTER_KEY_MS = 300;

/** A field that takes an amount or a count: digits typed there at a scanner's pace are a code. */
function isAmountField(el: EventTarget | null): boolean {
  return el instanceof HTMLInputElement && (el.inputMode === "decimal" || el.inputMode === "numeric");
}

/** Runs `run` once no dialog is open (at once when none is). */
function afterDialogs(run: () => void): void {
  if (!anyDialogOpen()) {
    run();
    return;
  }
  const watch = new MutationObserver(() => {
    if (anyDialogOpen()) return;
    watch.disconnect();
    run();
  });
  // A dialog asked for and taken back before it was drawn leaves only its class behind.
  watch.observe(document.body, { childList: true, subtree: true, attributes: true, attributeFilter: ["class"] });
}

type TypedField = HTMLInputElement | HTMLTextAreaElement;

/** A field of a dialog that a key types into (the product search is the register's own). */
function dialogField(el: EventTarget | null): TypedField | null {
  if (!(el instanceof HTMLInputElement || el instanceof HTMLTextAreaElement)) return null;
  if (el.dataset.testid === SEARCH_ID || (el instanceof HTMLInputElement && NOT_TYPED_INTO.has(el.type))) return null;
  return el.closest(".mantine-Modal-root") !== null ? el : null;
}

/** Puts `text` back into a field as if typed, so the form that holds it follows. */
function putBack(field: TypedField, text: string): void {
  if (!field.isConnected || field.value === text) return;
  const proto = field instanceof HTMLInputElement ? HTMLInputElement.prototype : HTMLTextAreaElement.prototype;
  Object.getOwnPropertyDescriptor(proto, "value")?.set?.call(field, text);
  field.dispatchEvent(new Event("input", { bubbles: true }));
}

export function keyTargetOf(el: EventTarget | null): KeyTarget {
  if (el instanceof HTMLInputElement && el.dataset.testid === SEARCH_ID) {
    const end = el.value.length;
    return { kind: "search", value: el.value, selectionStart: el.selectionStart ?? end, selectionEnd: el.selectionEnd ?? end };
  }
  if (!(el instanceof HTMLElement)) return { kind: "plain" };
  const typedInto =
    el.isContentEditable ||
    el instanceof HTMLTextAreaElement ||
    el instanceof HTMLSelectElement ||
    (el instanceof HTMLInputElement && !NOT_TYPED_INTO.has(el.type));
  return typedInto ? { kind: "field" } : { kind: "plain" };
}

/**
 * The text an Enter ends: the keys as they came. In the product search the field shows the end
 * of them (all, or what a rebuilt field took); a field that holds anything else was changed
 * without keys (a paste, a touch keyboard's word) and holds the text itself.
 */
export function enteredText(typed: string | null, target: KeyTarget): string | null {
  if (target.kind !== "search") return typed;
  return typed !== null && typed.endsWith(target.value) ? typed : target.value;
}

/** What "Přidat" does with a product: goods and services go in as they are, a fixed-value voucher as a voucher. */
export function useAddToCart(refusal: Pick<RefusalSlot, "show" | "clear"> | undefined) {
  const addProduct = useRegisterAction({
    run: (id: ProductId) => addProductToCart(id),
    failureLog: "Chyba při přidávání produktu: ",
    refusal,
  });
  const addVoucher = useRegisterAction({
    run: (id: ProductId) => addVoucherToCart(id, null),
    failureLog: "Chyba při přidávání poukazu: ",
    refusal,
  });
  return { addProduct, addVoucher };
}

type Props = {
  /**
   * The product search's variant; null where the register has none (a refund against a receipt,
   * whose lines come from the receipt alone): a code scanned there is refused and named.
   */
  variant: ProductPanelVariant | null;
  /** Brings the register to the view that holds the product search. */
  showSearch: () => void;
  children: ReactNode;
};

export function RegisterScanner({ variant, showSearch, children }: Props) {
  const [notes, setNotes] = useState<readonly string[]>([]);
  const say = useCallback((message: string) => setNotes((n) => [...n, message].slice(-MAX_NOTES)), []);
  const clearNotes = useCallback(() => setNotes((n) => (n.length === 0 ? n : [])), []);
  const handle = useRef<SearchHandle | null>(null);
  const buffer = useRef(new KeyBuffer());
  // The outcomes of the codes entered, dealt with one after another in the order scanned.
  const queue = useRef<Promise<void>>(Promise.resolve());
  // An add's refusal joins the notes; a new add does not take the last one's away.
  const slot = useMemo(() => ({ show: (error: unknown) => say(refusalText(error)), clear: () => undefined }), [say]);
  const { addProduct, addVoucher } = useAddToCart(slot);

  const enter = useCallback(
    (raw: string, fromSearch: boolean) => {
      const code = raw.trim();
      if (variant === null) {
        showSearch();
        say(`Kód ${code} nelze přidat: vratka k dokladu vrací jen položky původní účtenky.`);
        return;
      }
      const scanned = isCodeText(code);
      showSearch();
      if (!fromSearch) focusProductSearch();
      if (scanned) {
        handle.current?.emptyField();
        buffer.current.fieldEmptied();
      } else {
        handle.current?.showText(raw);
      }
      const lookup = findProductsByCode(code).then(
        (matches) => ({ matches }),
        (err: unknown) => ({ err }),
      );
      const add = (product: Product) =>
        product.type === "VOUCHER" ? addVoucher.mutateAsync(product.id) : addProduct.mutateAsync(product.id);
      queue.current = queue.current.then(async () => {
        const found = await lookup;
        if ("err" in found) {
          logError(`Unexpected error searching products: ${errorMessage(found.err)}`);
          say(`Kód ${code} se nepodařilo vyhledat.`);
          return;
        }
        const decision = decideScan(code, found.matches, variant);
        switch (decision.kind) {
          case "none":
            return;
          case "choose":
            handle.current?.listFor(code);
            return;
          case "refused":
            say(decision.message);
            return;
          case "unknownCode": {
            // Digits that are no code may stand in a name ("2024"): listed as a name search.
            const named = await searchProducts({ query: code, showArchived: null, sort: [...PRODUCT_SORT] }, null, 50).then(
              (page) => listedProducts(page.items, variant).length > 0,
              () => false,
            );
            if (named) handle.current?.listFor(code);
            else say(unknownCodeMessage(code));
            return;
          }
          case "add": {
            if (!scanned) handle.current?.takeOff(raw);
            const product = decision.product;
            if (product.type === "VOUCHER" && product.isVariablePrice) {
              handle.current?.askValue(product);
              return;
            }
            // The next code's line comes after this one's: one addition at a time, in order.
            await add(product).catch(() => undefined);
            return;
          }
        }
      });
    },
    [variant, showSearch, say, addProduct, addVoucher],
  );
  const latestEnter = useRef(enter);
  useEffect(() => {
    latestEnter.current = enter;
  }, [enter]);

  useEffect(() => {
    const keys = buffer.current;
    const clock = new IdleClock();
    let alive = true;
    // The page's clock runs while keys come (IdleClock).
    let beating = false;
    let lastKeyAt = 0;
    const beat = () => {
      const now = performance.now();
      clock.beat(now);
      if (alive && now - lastKeyAt < BEAT_AFTER_KEY_MS) setTimeout(beat, 0);
      else beating = false;
    };
    // The dialog fields the keys since the last Enter went into, with the text each held before.
    const typedInto = new Map<TypedField, string>();
    const onKey = (e: KeyboardEvent) => {
      if (e.isComposing || MODIFIERS.has(e.key)) return;
      lastKeyAt = performance.now();
      if (!beating) {
        beating = true;
        setTimeout(beat, 0);
      }
      const dialogOpen = anyDialogOpen();
      const target = dialogOpen ? ({ kind: "field" } as const) : keyTargetOf(e.target);
      // When the key came, not when the page got to it, and what the page waited for it.
      const now = e.timeStamp;
      const waited = clock.key(now);
      if (e.key === "Enter" && !e.ctrlKey && !e.metaKey && !e.altKey) {
        const code = keys.scannedCode(now, waited);
        // A scanner's Enter presses nothing: not a dialog's button, not an amount field's form.
        const taken = code !== null && (dialogOpen || target.kind !== "field" || isAmountField(e.target));
        if (taken) {
          e.preventDefault();
          e.stopPropagation();
          // The code is the register's: a dialog's field keeps what it held before it.
          for (const [field, text] of typedInto) putBack(field, text);
        }
        typedInto.clear();
        if (dialogOpen) {
          keys.enter(now);
          // The dialog keeps the person's attention; the code goes in once it is closed.
          if (code !== null) afterDialogs(() => alive && latestEnter.current(code, false));
          return;
        }
        if (target.kind === "field") {
          if (taken) {
            keys.enter(now);
            latestEnter.current(code, false);
          } else keys.reset();
          return;
        }
        // A scanner's keys are the code, whatever the field makes of them (another keyboard
        // layout's letters, text an earlier Enter left there).
        const typed = enteredText(keys.enter(now), target);
        const text = code ?? (typed === null ? null : codeOfCzechRow(typed));
        // Enter on a button with nothing typed presses the button.
        if (text === null || text.trim() === "") return;
        e.preventDefault();
        e.stopPropagation();
        latestEnter.current(text, target.kind === "search");
        return;
      }
      if (e.key.length === 1 && !e.ctrlKey && !e.metaKey) {
        const field = dialogField(e.target);
        if (field !== null && !typedInto.has(field)) typedInto.set(field, field.value);
        if (keys.char(e.key, target, now, digitOfKeyCode(e.code), waited) && !dialogOpen) setNotes((n) => (n.length === 0 ? n : []));
        return;
      }
      typedInto.clear();
      if (e.key === "Backspace") keys.backspace(target);
      else keys.reset();
    };
    const onPointer = () => {
      typedInto.clear();
      keys.reset();
      setNotes((n) => (n.length === 0 ? n : []));
    };
    window.addEventListener("keydown", onKey, true);
    window.addEventListener("pointerdown", onPointer, true);
    return () => {
      alive = false;
      window.removeEventListener("keydown", onKey, true);
      window.removeEventListener("pointerdown", onPointer, true);
    };
  }, []);

  const api = useMemo<ScannerApi>(
    () => ({
      attach: (h) => {
        handle.current = h;
        return () => {
          if (handle.current === h) handle.current = null;
        };
      },
      clearNotes,
    }),
    [clearNotes],
  );
  return (
    <ApiContext.Provider value={api}>
      <NotesContext.Provider value={notes}>{children}</NotesContext.Provider>
    </ApiContext.Provider>
  );
}

/** The codes refused on a register without the product search, said where its lines are chosen. */
export function ScanNotes() {
  const notes = useScanNotes();
  if (notes.length === 0) return null;
  return (
    <Stack gap={2} role="alert" data-testid="scan-refusal">
      {notes.map((note, i) => (
        <Text key={i} c="red" size="sm" fw={500} data-testid="scan-refusal-line">
          {note}
        </Text>
      ))}
    </Stack>
  );
}
