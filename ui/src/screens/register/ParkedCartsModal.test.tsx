// @vitest-environment happy-dom
// The parked carts' list against a stand-in bridge: a cart with no owner (one a release from
// before carts had owners left, parked at start) is listed and offered for taking over.
import { MantineProvider } from "@mantine/core";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { FormatterProvider, LocaleProvider } from "../../shell/LocaleProvider";
import { provideKitDom } from "../../testing/kitDom";
import { ParkedCartsModal } from "./ParkedCartsModal";

beforeAll(provideKitDom);

const OWNERLESS = "0193a1b2-0000-7000-8000-0000000000c1";
const JANAS = "0193a1b2-0000-7000-8000-0000000000c2";
const sent: { command: string; args: unknown }[] = [];
(window as unknown as { __TALMENO__: unknown }).__TALMENO__ = {
  invoke: (command: string, args?: unknown) => {
    sent.push({ command, args });
    if (command === "get_parked_carts")
      return Promise.resolve([
        { id: OWNERLESS, owner: null, createdAt: "2026-03-01T12:00:00.000Z", itemsCount: 2, totalPrice: 15000 },
        {
          id: JANAS,
          owner: { id: "0193a1b2-0000-7000-8000-0000000000d1", name: "Jana" },
          createdAt: "2026-03-01T11:00:00.000Z",
          itemsCount: 1,
          totalPrice: 5000,
        },
      ]);
    return Promise.resolve(null);
  },
  log: () => Promise.resolve(),
};

afterEach(() => {
  cleanup();
  sent.length = 0;
});

function Providers({ children }: { children: ReactNode }) {
  const queryClient = new QueryClient({ defaultOptions: { queries: { retry: false }, mutations: { retry: false } } });
  return (
    <QueryClientProvider client={queryClient}>
      <LocaleProvider>
        <FormatterProvider>
          <MantineProvider>{children}</MantineProvider>
        </FormatterProvider>
      </LocaleProvider>
    </QueryClientProvider>
  );
}

const settle = () => act(async () => new Promise((r) => setTimeout(r, 0)));

describe("the parked carts", () => {
  it("lists a cart without an owner and takes it over", async () => {
    render(
      <ParkedCartsModal opened onClose={() => {}} refund={false} holdsWork={false} hasPayments={false} onEditPayments={() => {}} />,
      { wrapper: Providers },
    );
    await settle();
    const rows = await screen.findAllByTestId("parked-cart-row");
    expect(rows.map((r) => r.textContent)).toEqual([
      expect.stringContaining("bez vlastníka"),
      expect.stringContaining("Jana"),
    ]);
    await act(async () => {
      fireEvent.click(rows[0].querySelector('[data-testid="take-over-cart-btn"]') as HTMLElement);
    });
    await settle();
    expect(sent).toContainEqual({ command: "take_over_cart", args: { cartId: OWNERLESS } });
  });
});
