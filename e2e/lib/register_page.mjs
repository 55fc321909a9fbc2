// Page helpers of the register screen as a cashier uses it: lines put in by their row's button,
// the cart and payment views, the parked carts' dialog and the finish with its preview.
import { click, clickIn, count, element, modalSettled, shownText, steady, WAIT } from "./backoffice.mjs";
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
