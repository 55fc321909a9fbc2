// Page helpers of the register screen as a cashier uses it: lines put in by their row's button,
// the cart and payment views, the parked carts' dialog and the finish with its preview.
import { click, clickIn, count, element, ELEMENT_KEY, ENTER, modalSettled, shownText, steady, WAIT } from "./backoffice.mjs";
import { waitFor } from "./harness.mjs";

export const sel = (id) => `[data-testid="${id}"]`;

export async function shown(app, id) {
  return (await shownText(app, sel(id))).join(" | ");
}

export function waitShows(app, id, value) {
  return waitFor(async () => (await shown(app, id)) === value, { timeoutMs: WAIT, what: `${id} showing ${value}` });
}

export function cartLines(app) {
  return shownText(app, sel("cart-item"));
}

export function waitLines(app, n) {
  return waitFor(async () => (await cartLines(app)).length === n, { timeoutMs: WAIT, what: `${n} cart lines` });
}

export function waitEmptyCart(app) {
  return element(app, sel("empty-cart-message"));
}

// "Košík" or "Platby".
export function cartView(app, label) {
  return click(app, `${sel("cart-view-switch")} label`, { contains: label });
}

export function payMethod(app, method) {
  return click(app, sel(`payment-method-${method}`));
}

// The "Přidat" of the listed product `name`; `row` is goods-row, service-row or voucher-row.
export function addListed(app, name, row = "goods-row") {
  return clickIn(app, sel(row), name, sel("add-product-btn"));
}

// The parked carts' dialog, open and done loading its list.
export async function openParkedCarts(app) {
  await click(app, sel("open-parked-carts-btn"));
  const modal = await element(app, sel("parked-carts-modal"));
  await waitFor(async () => (await count(app, `${sel("parked-carts-modal")} .mantine-Loader-root`)) === 0, {
    timeoutMs: WAIT,
    what: "the parked carts listed",
  });
  await steady(app, modal);
  await modalSettled(app);
}

// Cash of exactly what is due, from the payment view and back to the cart.
export async function payCashExactly(app, zero) {
  await cartView(app, "Platby");
  await click(app, sel("cash-exact-btn"));
  await click(app, sel("cash-confirm-btn"));
  await waitShows(app, "payments-remaining", zero);
  await cartView(app, "Košík");
}

// The finish: the draft preview, then its button labelled `confirm`; the register is empty after.
export async function finishCart(app, confirm) {
  await click(app, sel("finish-btn"));
  await element(app, sel("receipt-preview"), { contains: "NÁVRH" });
  await click(app, sel("finish-confirm-btn"), { text: confirm });
  await waitEmptyCart(app);
}

// The window at `size`, once the page has taken the new width.
export async function setSize(app, size) {
  await app.setWindowRect(size);
  await waitFor(async () => (await app.execute("return innerWidth;")) === size.width, {
    timeoutMs: WAIT,
    what: `a page ${size.width} px wide`,
  });
}

// What does not fit the window on the view shown: the page or a panel scrolling sideways,
// something clickable past the window's edge, a text cut where it stands (its scrollWidth past
// its clientWidth). A name cut by design, with the whole of it on hover ([data-cut][title]), is
// no fault. Each fault names the element by its test id or its text.
export function layoutFaults(app) {
  return app.execute(`
    const W = document.documentElement.clientWidth;
    const name = (el) => el.getAttribute("data-testid") || el.textContent.replace(/\\s+/g, " ").trim().slice(0, 40) || el.tagName;
    const shown = (el) => el.getClientRects().length > 0 && getComputedStyle(el).visibility !== "hidden";
    const faults = [];
    if (document.documentElement.scrollWidth > W) faults.push("the page scrolls sideways by " + (document.documentElement.scrollWidth - W) + " px");
    for (const el of document.querySelectorAll("#root *, .mantine-Modal-root *")) {
      if (!shown(el)) continue;
      const style = getComputedStyle(el);
      const r = el.getBoundingClientRect();
      if (el.matches("button, a, input, [role=button], [role=radio], label") && (r.left < -0.5 || r.right > W + 0.5))
        faults.push(name(el) + " reaches past the window: " + Math.round(r.left) + ".." + Math.round(r.right));
      if (style.display === "inline" || el.clientWidth === 0 || el.closest("[data-cut][title]")) continue;
      const ownText = [...el.childNodes].some((n) => n.nodeType === 3 && n.textContent.trim() !== "");
      const scrolls = /auto|scroll/.test(style.overflowX);
      if ((ownText || scrolls || el.matches(".mantine-Button-label, .mantine-Button-inner")) && el.scrollWidth > el.clientWidth + 1)
        faults.push(name(el) + (scrolls ? " scrolls sideways" : " is cut") + ": " + el.scrollWidth + " > " + el.clientWidth);
    }
    return faults;`);
}

// The product search has the focus, and what it holds is selected for the next scan to replace.
export function searchFocus(app) {
  return app.execute(`const el = document.activeElement;
    return { focused: el?.getAttribute("data-testid") === "product-search-input",
             value: el?.value ?? null,
             selected: el && el.value !== undefined ? el.value.slice(el.selectionStart, el.selectionEnd) : null };`);
}

export function waitSearchFocused(app, what) {
  return waitFor(
    async () => {
      const f = await searchFocus(app);
      return f.focused && f.selected === f.value ? f : undefined;
    },
    { timeoutMs: WAIT, what: `the product search focused with its text selected ${what}` },
  );
}

// Keys sent to whatever has the focus, one after another with no pause, as a scanner sends a
// burst: each code followed by Enter.
export async function scanBurst(app, ...codes) {
  const actions = [];
  for (const c of [...codes.map((code) => `${code}${ENTER}`)].join("")) actions.push({ type: "keyDown", value: c }, { type: "keyUp", value: c });
  await app.cmd("POST", "/actions", { actions: [{ type: "key", id: "scanner", actions }] });
  await app.cmd("DELETE", "/actions");
}

// The mouse over `css`, pressed `presses` times with no pause (zero: only moved there, to hover).
export async function pointAndPress(app, css, presses = 0, options = {}) {
  const id = await element(app, css, options);
  await steady(app, id);
  const actions = [{ type: "pointerMove", origin: { [ELEMENT_KEY]: id }, x: 0, y: 0 }];
  for (let i = 0; i < presses; i++) actions.push({ type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 });
  await app.cmd("POST", "/actions", { actions: [{ type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions }] });
}

// What holds the focus and whether it is marked so the eye finds it: an outline or a ring
// (a shadow) drawn around it, or a field's border in the focus colour.
export function focusMark(app) {
  return app.execute(`const el = document.activeElement;
    if (!el || el === document.body) return { element: null, marked: false };
    // A hidden radio (a segmented switch's choice) shows the focus on its label.
    const s = getComputedStyle(el.matches("input[type=radio]") && el.labels && el.labels.length > 0 ? el.labels[0] : el);
    const outline = s.outlineStyle !== "none" && parseFloat(s.outlineWidth) > 0;
    const ring = s.boxShadow !== "none" && s.boxShadow !== "";
    return { element: el.getAttribute("data-testid") || el.tagName, text: el.textContent.replace(/\\s+/g, " ").trim().slice(0, 60),
             marked: outline || ring, outline: s.outlineStyle + " " + s.outlineWidth + " " + s.outlineColor };`);
}

// Whether the element `css` stands wholly inside the window (nothing to scroll for).
export function inView(app, css) {
  return app.execute(
    `const el = document.querySelector(arguments[0]);
     if (!el) return null;
     const r = el.getBoundingClientRect();
     return r.top >= 0 && r.left >= 0 && r.bottom <= innerHeight && r.right <= innerWidth && r.height > 0;`,
    css,
  );
}
