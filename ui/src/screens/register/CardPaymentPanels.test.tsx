// @vitest-environment happy-dom
// The card payment's row and panel against a stand-in bridge: a payment the cart reads as paid
// shows the cart's state whatever an earlier status read left in the request cache, and while a
// card payment of the cart waits on the terminal no second one can be started.
import { MantineProvider } from "@mantine/core";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { CartSchema } from "../../commands/cart";
import { moneyFromMinorUnits } from "../../commands/currency";
import { FormatterProvider, LocaleProvider } from "../../shell/LocaleProvider";
import { provideKitDom } from "../../testing/kitDom";
import { AppliedPaymentsPanel } from "./AppliedPaymentsPanel";
import { CardPaymentPanel } from "./CardPaymentPanel";
import { cardServiceNote } from "./registerRules";

beforeAll(provideKitDom);

const PAYMENT = "0193a1b2-0000-7000-8000-0000000000b1";

const sent: { command: string; args: unknown }[] = [];
// What create_mollie_payment answers: null for a payment id, else that refusal.
let createRefusal: string | null = null;
(window as unknown as { __TALMENO__: unknown }).__TALMENO__ = {
  invoke: (command: string, args?: unknown) => {
    sent.push({ command, args });
    if (command === "get_payment_status") return Promise.resolve({ status: "PENDING", message: null });
    if (command === "create_mollie_payment" && createRefusal !== null) return Promise.reject(createRefusal);
    if (command === "create_mollie_payment") return Promise.resolve(PAYMENT);
    return Promise.resolve(null);
  },
  log: () => Promise.resolve(),
};

afterEach(() => {
  cleanup();
  sent.length = 0;
  createRefusal = null;
});

let queryClient: QueryClient;
function Providers({ children }: { children: ReactNode }) {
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

const cartWith = (terminalStatus: string, message: string | null) =>
  CartSchema.parse({
    id: "0193a1b2-0000-7000-8000-0000000000c1",
    transactionType: "SALE",
    parentSale: null,
    customer: null,
    items: [],
    payments: [
      {
        method: "CARD",
        paymentId: PAYMENT,
        amount: 14990,
        parentPaymentId: null,
        originalAmount: null,
        externalId: "tr_1",
        terminalStatus,
        message,
      },
    ],
    remainingAmountGross: 0,
    totalPaidGross: 14990,
    totalPriceGross: 14990,
  });

describe("the card payment's row", () => {
  it.each([
    { terminalStatus: "PAID", label: "Schváleno", message: "Visa **** 1111" },
    { terminalStatus: "FAILED", label: "Zamítnuto", message: "Karta odmítnuta" },
  ])("shows the cart's $terminalStatus over a pending status read before", async ({ terminalStatus, label, message }) => {
    queryClient = new QueryClient({ defaultOptions: { queries: { retry: false } } });
    // What the row's last read while the payment was pending left behind.
    queryClient.setQueryData(["paymentStatus", PAYMENT], { status: "PENDING", message: null });
    render(<AppliedPaymentsPanel cart={cartWith(terminalStatus, message)} onViewChange={() => undefined} />, {
      wrapper: Providers,
    });
    await settle();
    expect(screen.getByTestId("card-payment-status").textContent).toBe(label);
    // The service's own words, led by the Czech sentence of the cart's state.
    expect(screen.getByText(cardServiceNote(terminalStatus, message) ?? message)).toBeTruthy();
    expect(screen.queryByTestId("card-payment-cancel-btn")).toBeNull();
    expect(screen.queryByText("Čeká se na terminál...")).toBeNull();
    expect(sent.filter((s) => s.command === "get_payment_status")).toEqual([]);
  });
});

describe("the card panel", () => {
  const health = { online: true, checking: false };
  const submit = async () => {
    await act(async () => {
      fireEvent.click(screen.getByTestId("payment-exact-btn"));
    });
    await act(async () => {
      fireEvent.submit(screen.getByTestId("card-payment-form"));
    });
    await settle();
  };

  it("starts no second card payment while one of the cart is pending", async () => {
    queryClient = new QueryClient({ defaultOptions: { queries: { retry: false }, mutations: { retry: false } } });
    render(<CardPaymentPanel due={moneyFromMinorUnits(14990)} health={health} pendingCard />, { wrapper: Providers });
    expect(screen.getByTestId("card-payment-pending-notice")).toBeTruthy();
    expect((screen.getByTestId("card-payment-submit-btn") as HTMLButtonElement).disabled).toBe(true);
    await submit();
    expect(sent.filter((s) => s.command === "create_mollie_payment")).toEqual([]);
  });

  it("starts one when none is pending", async () => {
    queryClient = new QueryClient({ defaultOptions: { queries: { retry: false }, mutations: { retry: false } } });
    render(<CardPaymentPanel due={moneyFromMinorUnits(14990)} health={health} pendingCard={false} />, {
      wrapper: Providers,
    });
    expect(screen.queryByTestId("card-payment-pending-notice")).toBeNull();
    await submit();
    expect(sent.filter((s) => s.command === "create_mollie_payment")).toEqual([
      { command: "create_mollie_payment", args: { amount: 14990 } },
    ]);
  });
});

describe("the card panel's notices", () => {
  const health = { online: true, checking: false };
  const attempt = { kind: "PAYMENT", amount: 14990, createdAt: "2026-12-17T10:00:00.000Z", trouble: null };
  const bare = {
    id: "0193a1b2-0000-7000-8000-0000000000c1",
    transactionType: "SALE",
    parentSale: null,
    customer: null,
    items: [],
    payments: [],
    remainingAmountGross: 14990,
    totalPaidGross: 0,
    totalPriceGross: 14990,
  };
  const noCard = CartSchema.parse(bare);
  const waiting = CartSchema.parse({ ...bare, cardAttempts: [attempt] });

  it.each([
    { what: "the register finds the payment and records it approved", then: cartWith("PAID", "Visa **** 1111"), stays: false },
    { what: "the request is settled as never made", then: noCard, stays: false },
    { what: "the request is still being checked", then: waiting, stays: true },
  ])("after a lost answer, when $what, the red box stays: $stays", async ({ then, stays }) => {
    queryClient = new QueryClient({ defaultOptions: { queries: { retry: false }, mutations: { retry: false } } });
    createRefusal = "Platební služba neodpověděla a platba zatím nebyla zaznamenána.";
    const view = render(<CardPaymentPanel due={moneyFromMinorUnits(14990)} health={health} pendingCard={false} cart={noCard} />, {
      wrapper: Providers,
    });
    await act(async () => {
      fireEvent.click(screen.getByTestId("payment-exact-btn"));
    });
    await act(async () => {
      fireEvent.submit(screen.getByTestId("card-payment-form"));
    });
    await settle();
    expect(screen.getByTestId("payment-error").textContent).toContain("zatím nebyla zaznamenána");
    // The cart read after the refusal shows the open request, then what came of it.
    view.rerender(<CardPaymentPanel due={moneyFromMinorUnits(14990)} health={health} pendingCard={false} cart={waiting} />);
    expect(screen.getByTestId("payment-error")).toBeTruthy();
    view.rerender(<CardPaymentPanel due={moneyFromMinorUnits(0)} health={health} pendingCard={false} cart={then} />);
    expect(screen.queryByTestId("payment-error") !== null).toBe(stays);
  });

  it.each([
    { what: "its answer is awaited", heldUntil: null, says: "Čeká se na odpověď platební služby" },
    { what: "the service still works on it", heldUntil: new Date(Date.now() + 3_600_000).toISOString(), says: "zpracovává; pokladna platbu dohledá a zapíše sama, nejpozději " },
  ])("while a payment is resolved ($what) it offers no second press and says what it waits for", ({ heldUntil, says }) => {
    queryClient = new QueryClient({ defaultOptions: { queries: { retry: false }, mutations: { retry: false } } });
    const resolving = CartSchema.parse({ ...bare, cardAttempts: [{ ...attempt, heldUntil }] });
    render(<CardPaymentPanel due={moneyFromMinorUnits(14990)} health={health} pendingCard={false} cart={resolving} />, {
      wrapper: Providers,
    });
    const notice = screen.getByTestId("card-payment-resolving-notice").textContent ?? "";
    expect(notice).toContain(says);
    expect(notice).toContain("Další platbu kartou lze přijmout, až bude dořešena.");
    expect((screen.getByTestId("card-payment-submit-btn") as HTMLButtonElement).disabled).toBe(true);
  });
});
