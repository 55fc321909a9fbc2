import { describe, expect, it } from "vitest";
import type { Cart } from "../../commands/cart";
import { moneyFromMinorUnits, toMinorUnits } from "../../commands/currency";
import type { PaymentId } from "../../commands/ids";
import type { TerminalStatus } from "../../commands/payments";
import { cardMoneyInFlight, cardOutcomeOpen, cardPayoutFixingLines, dueBesideCard, EMPTY_CART } from "./registerRules";

const m = (minor: number) => moneyFromMinorUnits(minor);
const card = (n: number, amount: number, terminalStatus: TerminalStatus): Cart["payments"][number] => ({
  method: "CARD",
  paymentId: `0193a1b2-0000-7000-8000-0000000003${String(n).padStart(2, "0")}` as PaymentId,
  amount: m(amount),
  parentPaymentId: null,
  originalAmount: null,
  externalId: `tr_${n}`,
  terminalStatus,
  message: null,
});
const attempt = (amount: number): Cart["cardAttempts"][number] => ({
  kind: "PAYMENT",
  amount: m(amount),
  createdAt: "2026-12-17T10:00:00Z",
  trouble: null,
  heldUntil: null,
});

describe("card money of unknown outcome", () => {
  // due: the cart's amount due; payments and attempts as the back end sends them.
  it.each([
    { what: "nothing by card", due: 25980, payments: [], attempts: [], inFlight: 0, beside: 25980 },
    { what: "a payment waiting on the terminal", due: 25980, payments: [card(1, 25980, "PENDING")], attempts: [], inFlight: 25980, beside: 0 },
    { what: "a request being checked", due: 14990, payments: [], attempts: [attempt(14990)], inFlight: 14990, beside: 0 },
    { what: "part of the amount", due: 20000, payments: [], attempts: [attempt(5000)], inFlight: 5000, beside: 15000 },
    { what: "settled card payments count as paid, not in flight", due: 1000, payments: [card(1, 500, "PAID"), card(2, 700, "FAILED")], attempts: [], inFlight: 0, beside: 1000 },
    { what: "more in flight than due offers no cash", due: 1000, payments: [card(1, 800, "PENDING")], attempts: [attempt(800)], inFlight: 1600, beside: 0 },
  ])("$what", ({ due, payments, attempts, inFlight, beside }) => {
    const cart: Cart = { ...EMPTY_CART, remainingAmountGross: m(due), payments, cardAttempts: attempts };
    expect(toMinorUnits(cardMoneyInFlight(cart))).toBe(inFlight);
    expect(toMinorUnits(dueBesideCard(cart))).toBe(beside);
    expect(cardOutcomeOpen(cart)).toBe(inFlight > 0);
  });

  it("a cart not read yet is not read again on a timer", () => {
    expect(cardOutcomeOpen(undefined)).toBe(false);
  });
});

describe("card money that fixes a refund's lines", () => {
  const payout = (n: number, amount: number, terminalStatus: TerminalStatus) => ({
    ...card(n, amount, terminalStatus),
    parentPaymentId: `0193a1b2-0000-7000-8000-0000000009${String(n).padStart(2, "0")}` as PaymentId,
  });
  const refundAttempt = (amount: number) => ({ ...attempt(amount), kind: "REFUND" });
  it.each([
    { what: "a payout the service made", type: "REFUND" as const, payments: [payout(1, 14990, "PAID")], attempts: [], fixing: 14990 },
    { what: "a payout being checked", type: "REFUND" as const, payments: [], attempts: [refundAttempt(500)], fixing: 500 },
    { what: "a cancelled payout and cash", type: "REFUND" as const, payments: [payout(1, 900, "CANCELED")], attempts: [], fixing: 0 },
    { what: "a card payment of a sale", type: "SALE" as const, payments: [card(1, 14990, "PAID")], attempts: [attempt(100)], fixing: 0 },
  ])("$what", ({ type, payments, attempts, fixing }) => {
    const cart: Cart = { ...EMPTY_CART, transactionType: type, payments, cardAttempts: attempts };
    expect(toMinorUnits(cardPayoutFixingLines(cart))).toBe(fixing);
  });
});
