// @vitest-environment happy-dom
// The register in the shell with a stand-in bridge, its scanner across a new cart: a scanner's
// burst whose first code makes a new cart goes on typing while the screen is rebuilt for that
// cart, and the next code must be heard whole, its product added after the first one's.
import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { loadShell, mountAppAs } from "../../testing/mountApp";
import { emptyWireCart } from "../../testing/wireCart";

loadShell();

const CASHIER = { id: "0190b2c4-7d1e-7a3b-9c4d-5e6f7a8b9c0d", name: "Alena", role: "CASHIER", isArchived: false };
const TAX = "0193a1b2-0000-7000-8000-0000000000f1";
const SHIFT = {
  id: "0193a1b2-0000-7000-8000-0000000000c2",
  sequenceNumber: "U-P1-2026-0002",
  status: "OPEN",
  openedAt: "2026-03-03T07:00:00.000Z",
  closedAt: null,
  openedBy: CASHIER.id,
  fiscalPeriodId: "0193a1b2-0000-7000-8000-0000000000f2",
  closedBy: null,
  startingCash: 0,
  actualCash: null,
};
const goods = (n: number, ean: string) => ({
  type: "GOODS",
  id: `0193a1b2-0000-7000-8000-0000000000a${n}`,
  name: `Zboží ${n}`,
  priceGross: 1000 * n,
  taxId: TAX,
  categoryId: null,
  priority: null,
  plu: null,
  sku: null,
  ean,
  isArchived: false,
});
const COFFEE = goods(1, "8591234567890");
const TEA = goods(2, "8590000000012");
const OLD_CART = "0193a1b2-0000-7000-8000-0000000000b1";
const NEW_CART = "0193a1b2-0000-7000-8000-0000000000b2";

const sent: { command: string; args: Record<string, unknown> }[] = [];
let cartId = OLD_CART;
// The adds wait for the test's word, so that keys come while one is under way.
let heldAdds: (() => void)[] = [];
(window as unknown as { __TALMENO__: unknown }).__TALMENO__ = {
  invoke: (command: string, args: Record<string, unknown> = {}) => {
    sent.push({ command, args });
    switch (command) {
      case "find_active_closure":
        return Promise.resolve(SHIFT);
      case "find_cart":
        return Promise.resolve(emptyWireCart(cartId));
      case "search_products":
        return Promise.resolve({ items: [], nextCursor: null });
      case "get_taxes":
      case "get_categories":
      case "get_unrecorded_card_money":
        return Promise.resolve([]);
      case "find_products_by_code":
        return Promise.resolve([COFFEE, TEA].filter((g) => g.ean === args.code));
      case "add_product_to_cart":
        return new Promise((resolve) => heldAdds.push(() => resolve(null)));
      default:
        return Promise.resolve(null);
    }
  },
  log: () => Promise.resolve(),
};

afterEach(() => {
  cleanup();
  sent.length = 0;
  cartId = OLD_CART;
  heldAdds = [];
});

const field = () => screen.getByTestId("product-search-input");
const sentOf = (command: string) => sent.filter((s) => s.command === command).map((s) => s.args);
// A scanner's keys go to whatever field stands at the moment: it does not wait for the screen.
const keys = (text: string) => {
  for (const key of text) fireEvent.keyDown(field(), { key });
};
const enter = () => fireEvent.keyDown(field(), { key: "Enter" });
const settle = () => act(async () => new Promise((r) => setTimeout(r, 0)));

describe("the register's scanner across a new cart", () => {
  it("hears a code typed while the screen is rebuilt for the cart the code before it made", async () => {
    await mountAppAs(CASHIER, "/register");
    const before = await screen.findByTestId("product-search-input", {}, { timeout: 10_000 });

    // The first code of the burst: the back end makes a new cart for it.
    keys(COFFEE.ean);
    enter();
    await waitFor(() => expect(sentOf("add_product_to_cart")).toEqual([{ productId: COFFEE.id }]));

    // The next code begins before the add's answer; the answer brings the new cart's id, and
    // the screen is rebuilt for it between the code's keys.
    keys(TEA.ean.slice(0, 6));
    cartId = NEW_CART;
    await act(async () => heldAdds.forEach((answer) => answer()));
    await waitFor(() => expect(field()).not.toBe(before));
    keys(TEA.ean.slice(6));
    enter();

    await waitFor(() => expect(sentOf("add_product_to_cart")).toEqual([{ productId: COFFEE.id }, { productId: TEA.id }]));
    await act(async () => heldAdds.forEach((answer) => answer()));
    await settle();
    expect(sentOf("find_products_by_code")).toEqual([{ code: COFFEE.ean }, { code: TEA.ean }]);
    expect(screen.queryByTestId("scan-refusal")).toBeNull();
  });
});
