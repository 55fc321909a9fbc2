// @vitest-environment happy-dom
// The payout dialog of a refund against a receipt, against a stand-in bridge: what reaches
// add_sale_refund_payment_to_cart, the loader while the card service is asked, and its refusal
// shown in the dialog, which stays open.
import { MantineProvider } from "@mantine/core";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { CartSchema } from "../../commands/cart";
import { SaleDetailSchema } from "../../commands/sales";
import { FormatterProvider, LocaleProvider } from "../../shell/LocaleProvider";
import { provideKitDom } from "../../testing/kitDom";
import { OriginalPaymentsPanel } from "./OriginalPaymentsPanel";

beforeAll(provideKitDom);

const SALE = "0193a1b2-0000-7000-8000-0000000000a1";
const CARD = "0193a1b2-0000-7000-8000-0000000000b1";
const NO_SERVICE = "Platební terminál není nastaven, vraťte částku jinou metodou.";

const receipt = SaleDetailSchema.parse({
  id: SALE,
  sequenceNumber: "S-2026-0007",
  timestamp: "2026-03-01T12:00:00Z",
  totalAmount: 90000,
  transactionType: "SALE",
  parentSale: null,
  cashier: { id: "0193a1b2-0000-7000-8000-0000000000d1", name: "Jana" },
  closure: { id: "0193a1b2-0000-7000-8000-0000000000e1", name: "C-1" },
  customer: null,
  notes: null,
  childSales: [],
  items: [],
  payments: [
    {
      method: "CARD",
      id: CARD,
      amount: 90000,
      allocatedAmount: 90000,
      timestamp: "2026-03-01T12:00:00Z",
      externalId: "tr_receipt",
      message: null,
      terminalStatus: "PAID",
    },
  ],
  issuedVouchers: [],
});

const cart = CartSchema.parse({
  id: "0193a1b2-0000-7000-8000-0000000000c1",
  transactionType: "REFUND",
  parentSale: { id: SALE, name: "S-2026-0007" },
  customer: null,
  items: [],
  payments: [],
  remainingAmountGross: 40000,
  totalPaidGross: 0,
  totalPriceGross: 40000,
});

let answer: { resolve: (v: unknown) => void; reject: (e: unknown) => void } | null = null;
const sent: { command: string; args: unknown }[] = [];
(window as unknown as { __TALMENO__: unknown }).__TALMENO__ = {
  invoke: (command: string, args?: unknown) => {
    sent.push({ command, args });
    if (command === "add_sale_refund_payment_to_cart")
      return new Promise((resolve, reject) => {
        answer = { resolve, reject };
      });
    return Promise.resolve(null);
  },
  log: () => Promise.resolve(),
};

afterEach(() => {
  cleanup();
  sent.length = 0;
  answer = null;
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

async function openAndConfirm() {
  render(<OriginalPaymentsPanel cart={cart} receipt={receipt} loading={false} />, { wrapper: Providers });
  await act(async () => {
    fireEvent.click(screen.getByTestId("receipt-payment-return-btn"));
  });
  await act(async () => {
    fireEvent.submit(await screen.findByTestId("payout-form"));
  });
  await settle();
}

const confirm = () => screen.getByTestId("payout-confirm-btn") as HTMLButtonElement;

describe("the payout dialog", () => {
  it("sends the receipt's payment and the amount, with the loader until the card service answers", async () => {
    await openAndConfirm();
    expect(sent).toEqual([
      { command: "add_sale_refund_payment_to_cart", args: { payment: { originalPaymentId: CARD, amount: 40000 } } },
    ]);
    expect(confirm().getAttribute("data-loading")).toBe("true");
    await act(async () => answer?.resolve("0193a1b2-0000-7000-8000-0000000000b2"));
    await settle();
    expect(screen.queryByTestId("payout-form")).toBeNull();
  });

  it("shows the refusal in the dialog, keeps it open, and clears it on the next try", async () => {
    await openAndConfirm();
    await act(async () => answer?.reject(NO_SERVICE));
    await settle();
    expect(screen.getByTestId("payout-error").textContent).toContain(NO_SERVICE);
    expect(screen.getByTestId("payout-form")).toBeTruthy();
    expect(confirm().getAttribute("data-loading")).toBeNull();

    await act(async () => {
      fireEvent.submit(screen.getByTestId("payout-form"));
    });
    await settle();
    expect(sent).toHaveLength(2);
    expect(screen.queryByTestId("payout-error")).toBeNull();
  });
});
