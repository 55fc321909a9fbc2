// @vitest-environment happy-dom
// The cash panel's confirmation against a stand-in bridge: a banknote larger than the sale is
// change to give back, shown in the returned field as the amount is typed and booked net by the
// first Enter; a change the cashier clears or lowers is a tip, until the received amount changes. A
// received amount past the limit, or a code a scanner typed in, is refused. And a cart whose payments exceed its
// total says so in orange where its amount due stands, in the payments view and the finish view.
import { MantineProvider } from "@mantine/core";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { CartSchema } from "../../commands/cart";
import { moneyFromMinorUnits } from "../../commands/currency";
import { FormatterProvider, LocaleProvider } from "../../shell/LocaleProvider";
import { provideKitDom } from "../../testing/kitDom";
import { AppliedPaymentsPanel } from "./AppliedPaymentsPanel";
import { CartPanel } from "./CartPanel";
import { CashPaymentPanel } from "./CashPaymentPanel";
import { FinishView } from "./FinishView";

beforeAll(provideKitDom);

const sent: { command: string; args: unknown }[] = [];
const SETTINGS: Record<string, unknown> = {
  get_bank_settings: { merchantIban: null, fioApiToken: null },
  get_company_settings: { companyName: "Pekárna", ico: "12345678", dic: null, isVatPayer: false, address: "Hlavní 1" },
  get_printer_settings: { receiptWidthChars: 42, printerVid: null, printerPid: null },
};
(window as unknown as { __TALMENO__: unknown }).__TALMENO__ = {
  invoke: (command: string, args?: unknown) => {
    sent.push({ command, args });
    return Promise.resolve(SETTINGS[command] ?? null);
  },
  log: () => Promise.resolve(),
};

afterEach(() => {
  cleanup();
  sent.length = 0;
});

function Providers({ children }: { children: ReactNode }) {
  return (
    <QueryClientProvider client={new QueryClient({ defaultOptions: { queries: { retry: false } } })}>
      <LocaleProvider>
        <FormatterProvider>
          <MantineProvider>{children}</MantineProvider>
        </FormatterProvider>
      </LocaleProvider>
    </QueryClientProvider>
  );
}

const settle = () => act(async () => new Promise((r) => setTimeout(r, 0)));
const nbsp = (s: string | null | undefined) => (s ?? "").replace(/[\u00a0\u202f]/g, " ");
const input = (id: string) => screen.getByTestId(id) as HTMLInputElement;
const recorded = () => sent.filter((s) => s.command === "add_cart_payment" || s.command === "add_free_refund_payment_to_cart");

async function confirm() {
  fireEvent.submit(screen.getByTestId("cash-payment-form"));
  await settle();
}

function mountCash(due: number, refund = false, offered = due) {
  render(
    <Providers>
      <CashPaymentPanel due={moneyFromMinorUnits(due)} offered={moneyFromMinorUnits(offered)} refund={refund} />
    </Providers>,
  );
}

describe("the cash panel beside card money on its way", () => {
  it.each([
    { what: "a sale", refund: false, wait: "Platba kartou 149,90 Kč je na cestě: hotově zbývá uhradit 150,10 Kč, zbytek čeká na ni." },
    { what: "a refund", refund: true, wait: "Vratka na kartu 149,90 Kč je na cestě: hotově zbývá vrátit 150,10 Kč, zbytek čeká na ni." },
  ])("in $what counts only what the card leaves, in its figures and its record", async ({ refund, wait }) => {
    mountCash(30000, refund, 15010);
    expect(nbsp(screen.getByTestId("cash-card-wait").textContent)).toBe(wait);
    fireEvent.change(input("cash-received-input"), { target: { value: "200" } });
    expect(input("cash-returned-input").value).toBe("49,90");
    expect(nbsp(screen.getByTestId("cash-recorded").textContent)).toContain("Zaznamená se 150,10 Kč");
    await confirm();
    expect(recorded()).toHaveLength(1);
    expect(recorded()[0].args).toEqual({ payment: { method: "CASH", amount: 15010 } });
  });

  it("takes no cash while the card covers it all", async () => {
    mountCash(14990, false, 0);
    expect(nbsp(screen.getByTestId("cash-card-wait").textContent)).toBe(
      "Celou částku hradí platba kartou 149,90 Kč, která je na cestě: hotovost teď nelze přijmout. Počkejte, jak dopadne.",
    );
    fireEvent.change(input("cash-received-input"), { target: { value: "200" } });
    expect(screen.queryByTestId("cash-recorded")).toBeNull();
    expect((screen.getByTestId("cash-confirm-btn") as HTMLButtonElement).disabled).toBe(true);
    await confirm();
    expect(recorded()).toEqual([]);
  });
});

describe("the cash panel's Enter", () => {
  it("shows the change as the amount is typed and books the net at the first Enter; nothing is a tip by default", async () => {
    mountCash(990);
    fireEvent.change(input("cash-received-input"), { target: { value: "100" } });
    // What will be recorded is said before anything is: the sale, and the change to hand back.
    expect(nbsp(screen.getByTestId("cash-notice").textContent)).toBe("Plná úhrada");
    expect(nbsp(screen.getByTestId("cash-recorded").textContent)).toBe("Zaznamená se 9,90 Kč, vrátit zákazníkovi 90,10 Kč");
    expect(input("cash-returned-input").value).toBe("90,10");
    await confirm();
    expect(recorded()).toEqual([{ command: "add_cart_payment", args: { payment: { method: "CASH", amount: 990 } } }]);
  });

  it.each([
    { what: "cleared", returned: "", amount: 10000, notice: "Přeplatek / Spropitné (+90,10 Kč)" },
    { what: "lowered", returned: "90", amount: 1000, notice: "Přeplatek / Spropitné (+0,10 Kč)" },
  ])("a change the cashier $what leaves a tip", async ({ returned, amount, notice }) => {
    mountCash(990);
    fireEvent.change(input("cash-received-input"), { target: { value: "100" } });
    fireEvent.change(input("cash-returned-input"), { target: { value: returned } });
    expect(nbsp(screen.getByTestId("cash-notice").textContent)).toBe(notice);
    await confirm();
    expect(recorded()).toEqual([{ command: "add_cart_payment", args: { payment: { method: "CASH", amount } } }]);
  });

  it("a new received amount takes a new change; received at most the due is booked at once", async () => {
    mountCash(990);
    fireEvent.change(input("cash-received-input"), { target: { value: "100" } });
    expect(input("cash-returned-input").value).toBe("90,10");
    fireEvent.change(input("cash-received-input"), { target: { value: "200" } });
    expect(input("cash-returned-input").value).toBe("190,10");
    await confirm();
    expect(recorded()).toEqual([{ command: "add_cart_payment", args: { payment: { method: "CASH", amount: 990 } } }]);
    cleanup();
    sent.length = 0;
    mountCash(990);
    fireEvent.change(input("cash-received-input"), { target: { value: "5" } });
    await confirm();
    expect(recorded()).toEqual([{ command: "add_cart_payment", args: { payment: { method: "CASH", amount: 500 } } }]);
  });

  it("says nothing in red before anything is typed", () => {
    mountCash(990);
    expect(screen.queryByTestId("cash-notice")).toBeNull();
    expect(document.querySelector('[aria-invalid="true"]')).toBeNull();
  });

  it.each(["36,0030", "30,-", "30 Kč"])("refuses %s typed after the change where it stands and records nothing", async (typed) => {
    mountCash(16400);
    fireEvent.change(input("cash-received-input"), { target: { value: "200" } });
    expect(input("cash-returned-input").value).toBe("36,00");
    fireEvent.change(input("cash-returned-input"), { target: { value: typed } });
    expect(input("cash-returned-input").getAttribute("aria-invalid")).toBe("true");
    expect(screen.queryByTestId("cash-notice")).toBeNull();
    expect(screen.queryByTestId("cash-recorded")).toBeNull();
    expect((screen.getByTestId("cash-confirm-btn") as HTMLButtonElement).disabled).toBe(true);
    await confirm();
    expect(recorded()).toEqual([]);
    // Put right, it records the sale and names the change.
    fireEvent.change(input("cash-returned-input"), { target: { value: "36" } });
    expect(nbsp(screen.getByTestId("cash-notice").textContent)).toBe("Plná úhrada");
    await confirm();
    expect(recorded()).toEqual([{ command: "add_cart_payment", args: { payment: { method: "CASH", amount: 16400 } } }]);
  });

  it("a change the cashier typed gives way to a new received amount", async () => {
    mountCash(990);
    fireEvent.change(input("cash-received-input"), { target: { value: "100" } });
    fireEvent.change(input("cash-returned-input"), { target: { value: "90" } });
    // The customer hands 200 instead: the typed 90 would leave a tip of 100,10 Kč.
    fireEvent.change(input("cash-received-input"), { target: { value: "200" } });
    expect(input("cash-returned-input").value).toBe("190,10");
    expect(nbsp(screen.getByTestId("cash-recorded").textContent)).toBe("Zaznamená se 9,90 Kč, vrátit zákazníkovi 190,10 Kč");
    await confirm();
    expect(recorded()).toEqual([{ command: "add_cart_payment", args: { payment: { method: "CASH", amount: 990 } } }]);
  });

  it.each([
    { refund: false, notice: "Přijatá hotovost může být nejvýše 1 000 000,00 Kč." },
    { refund: true, notice: "Vydaná hotovost může být nejvýše 1 000 000,00 Kč." },
  ])("refuses more than a million crowns (refund: $refund)", async ({ refund, notice }) => {
    mountCash(990, refund);
    fireEvent.change(input("cash-received-input"), { target: { value: "1000000,01" } });
    expect(nbsp(screen.getByTestId("cash-notice").textContent)).toBe(notice);
    expect(screen.queryByTestId("cash-recorded")).toBeNull();
    expect((screen.getByTestId("cash-confirm-btn") as HTMLButtonElement).disabled).toBe(true);
    await confirm();
    expect(input("cash-returned-input").value).toBe("");
    expect(recorded()).toEqual([]);
    fireEvent.change(input("cash-received-input"), { target: { value: "1000000" } });
    expect(nbsp(screen.getByTestId("cash-notice").textContent)).toBe(refund ? "Plné vrácení" : "Plná úhrada");
  });

  it("refuses a code the scanner typed into the field, and takes the amount typed over it", async () => {
    let now = 1000;
    const clock = vi.spyOn(performance, "now").mockImplementation(() => now);
    try {
      mountCash(990);
      const code = "85940003";
      for (let i = 1; i <= code.length; i++) {
        now += 4;
        fireEvent.change(input("cash-received-input"), { target: { value: code.slice(0, i) } });
      }
      expect(nbsp(screen.getByTestId("cash-notice").textContent)).toBe(
        "Načtený kód není částka. Zboží skenujte do vyhledávání, sem zadejte částku.",
      );
      // The scanner's Enter: nothing booked, the code selected for what is typed next.
      await confirm();
      expect(input("cash-returned-input").value).toBe("");
      expect(recorded()).toEqual([]);
      expect(document.activeElement).toBe(input("cash-received-input"));
      now += 1500;
      fireEvent.change(input("cash-received-input"), { target: { value: "2" } });
      now += 200;
      fireEvent.change(input("cash-received-input"), { target: { value: "20" } });
      expect(nbsp(screen.getByTestId("cash-notice").textContent)).toBe("Plná úhrada");
      expect(input("cash-returned-input").value).toBe("10,10");
      await confirm();
      expect(recorded()).toEqual([{ command: "add_cart_payment", args: { payment: { method: "CASH", amount: 990 } } }]);
    } finally {
      clock.mockRestore();
    }
  });

  it("pays a refund out the same way: what the customer gives back is shown and the first Enter books", async () => {
    mountCash(990, true);
    fireEvent.change(input("cash-received-input"), { target: { value: "100" } });
    expect(nbsp(screen.getByTestId("cash-recorded").textContent)).toBe("Zaznamená se 9,90 Kč, zákazník vrací 90,10 Kč");
    await confirm();
    expect(recorded()).toEqual([
      { command: "add_free_refund_payment_to_cart", args: { payment: { method: "CASH", amount: 990 } } },
    ]);
  });
});

const cartPaid = (paid: number[], total = 34900, transactionType = "SALE") => {
  const sum = paid.reduce((a, b) => a + b, 0);
  return CartSchema.parse({
    id: "0193a1b2-0000-7000-8000-0000000000c1",
    transactionType,
    parentSale: null,
    customer: null,
    items: [
      {
        itemType: "MANUAL",
        id: "0193a1b2-0000-7000-8000-0000000000d1",
        name: "Dort",
        quantity: 1,
        taxRate: 0,
        unitPriceGross: total,
        totalPriceGross: total,
      },
    ],
    payments: paid.map((amount, i) => ({
      method: "CASH",
      paymentId: `0193a1b2-0000-7000-8000-00000000000${i}`,
      amount,
      parentPaymentId: null,
      originalAmount: null,
    })),
    remainingAmountGross: Math.max(0, total - sum),
    totalPaidGross: sum,
    totalPriceGross: total,
  });
};

describe("an overpaid cart", () => {
  it.each([
    { view: "payments", over: "payments-overpaid", due: "payments-remaining" },
    { view: "cart", over: "cart-overpaid", due: "cart-remaining" },
    { view: "finish", over: "finish-overpaid", due: null },
  ])("the $view view shows the overpayment where the amount due stands", async ({ view, over, due }) => {
    const show = (cart: ReturnType<typeof cartPaid>) => {
      if (view === "payments") return <AppliedPaymentsPanel cart={cart} onViewChange={() => {}} />;
      if (view === "cart") return <CartPanel cart={cart} isLoading={false} view="cart" onViewChange={() => {}} onFinish={() => {}} />;
      return <FinishView cart={cart} goToCart={() => {}} />;
    };
    const { rerender } = render(<Providers>{show(cartPaid([34900, 34900]))}</Providers>);
    await settle();
    await settle();
    expect(nbsp(screen.getByTestId(over).textContent)).toBe("Přeplaceno o349,00 Kč");
    expect(nbsp(screen.getByTestId(`${over}-amount`).textContent)).toBe("349,00 Kč");
    if (due) expect(screen.queryByTestId(due)).toBeNull();
    rerender(<Providers>{show(cartPaid([34900]))}</Providers>);
    await settle();
    expect(screen.queryByTestId(over)).toBeNull();
    if (due) expect(nbsp(screen.getByTestId(due).textContent)).toBe("0,00 Kč");
  });

  it("a refund paid out beyond its total says so in its own words", async () => {
    render(
      <Providers>
        <AppliedPaymentsPanel cart={cartPaid([20000, 5000], 20000, "REFUND")} onViewChange={() => {}} />
      </Providers>,
    );
    expect(nbsp(screen.getByTestId("payments-overpaid").textContent)).toBe("Vyplaceno navíc o50,00 Kč");
  });
});
