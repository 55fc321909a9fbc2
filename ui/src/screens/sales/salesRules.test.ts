import { describe, expect, test } from "vitest";
import { moneyFromMinorUnits } from "../../commands/currency";
import type { UserId } from "../../commands/ids";
import { historyEmptyText, historyRangeText } from "./historySearch";
import { buildSpaydString, itemCount, offersQrCode, offersRefund, refundNotOursText, refundStart } from "./salesRules";

const IBAN = "CZ6508000000192000145399";

describe("the QR payment text", () => {
  test.each([
    ["1 234,50 Kč", IBAN, 123_450, "1234567890", undefined, `SPD*1.0*ACC:${IBAN}*AM:1234.50*CC:CZK*X-VS:1234567890*MSG:Nakup`],
    ["5 Kč has its two decimals", IBAN, 500, "42", undefined, `SPD*1.0*ACC:${IBAN}*AM:5.00*CC:CZK*X-VS:42*MSG:Nakup`],
    ["one haléř", IBAN, 1, "7", undefined, `SPD*1.0*ACC:${IBAN}*AM:0.01*CC:CZK*X-VS:7*MSG:Nakup`],
    ["spaces and tabs leave the IBAN", "CZ65 0800\t0000 1920 0014 5399 ", 1_000, "1", undefined, `SPD*1.0*ACC:${IBAN}*AM:10.00*CC:CZK*X-VS:1*MSG:Nakup`],
    ["a message of its own, unescaped", IBAN, 99_999, "9", "Záloha*1", `SPD*1.0*ACC:${IBAN}*AM:999.99*CC:CZK*X-VS:9*MSG:Záloha*1`],
  ])("%s", (_, iban, minor, vs, message, text) => {
    expect(buildSpaydString(iban, moneyFromMinorUnits(minor), vs, message)).toBe(text);
  });
});

const ME = "0193a1b2-0000-7000-8000-00000000000a" as UserId;
const OTHER = "0193a1b2-0000-7000-8000-00000000000b" as UserId;
const sale = (transactionType: "SALE" | "REFUND", cashier: UserId) => ({ transactionType, cashier: { id: cashier, name: "x" } });

describe("who is offered the refund of a receipt", () => {
  test.each([
    ["a cashier on his own sale", sale("SALE", ME), { id: ME, role: "CASHIER" as const }, true],
    ["a cashier on another's sale", sale("SALE", OTHER), { id: ME, role: "CASHIER" as const }, false],
    ["a manager on anybody's sale", sale("SALE", OTHER), { id: ME, role: "MANAGER" as const }, true],
    ["a manager on a refund", sale("REFUND", ME), { id: ME, role: "MANAGER" as const }, false],
    ["a cashier on his own refund", sale("REFUND", ME), { id: ME, role: "CASHIER" as const }, false],
    ["nobody logged in", sale("SALE", ME), null, false],
  ])("%s", (_, s, user, offered) => {
    expect(offersRefund(s, user)).toBe(offered);
    // Only another's sale is explained; a refund is never refunded, and nobody is told nothing.
    const explained = !offered && s.transactionType === "SALE" && user !== null;
    expect(refundNotOursText(s, user)).toBe(
      explained ? "Vratku k tomuto dokladu může provést jen pokladní, který jej vystavil (x), nebo vedoucí." : null,
    );
  });
});

describe("when a refund may start", () => {
  test.each([
    ["no open shift", false, { items: [], payments: [] }, "no-shift"],
    ["no open shift, busy cart", false, { items: [1], payments: [] }, "no-shift"],
    ["a line in the cart", true, { items: [1], payments: [] }, "cart-busy"],
    ["a payment in the cart", true, { items: [], payments: [1] }, "cart-busy"],
    ["an empty cart", true, { items: [], payments: [] }, "start"],
  ] as const)("%s", (_, shift, cart, decision) => {
    expect(refundStart(shift, cart)).toBe(decision);
  });
});

describe("the QR code of a payment", () => {
  test.each([
    ["a sale's QR payment", "SALE", "QR", true],
    ["a refund's QR payout", "REFUND", "QR", false],
    ["a sale's cash payment", "SALE", "CASH", false],
  ] as const)("%s", (_, transactionType, method, offered) => {
    expect(offersQrCode({ transactionType }, { method })).toBe(offered);
  });
});

test("the item count sums the line quantities", () => {
  expect(itemCount([{ quantity: 2 }, { quantity: 1 }])).toBe(3);
  expect(itemCount([{ quantity: -2 }, { quantity: -1 }])).toBe(-3);
  expect(itemCount([])).toBe(0);
});

describe("the range the sale history holds", () => {
  const date = (d: Date) => d.toISOString().slice(0, 10);
  const day = { dateFrom: "2026-12-17T00:00:00.000Z", dateTo: "2026-12-17T23:59:59.999Z" };
  test.each([
    ["one day", day, "", "Období: 2026-12-17", "Žádné účtenky neodpovídají hledání."],
    [
      "a number typed within a range",
      { dateFrom: "2026-12-01T00:00:00.000Z", dateTo: "2026-12-17T23:59:59.999Z" },
      "000123",
      "Období: 2026-12-01 – 2026-12-17",
      "Žádné účtenky neodpovídají hledání v období 2026-12-01 – 2026-12-17. Pro hledání v celé historii zrušte výběr data.",
    ],
    ["the whole history", { dateFrom: null, dateTo: null }, "000123", "Období: celá historie", "Žádné účtenky neodpovídají hledání."],
    ["an open end", { dateFrom: day.dateFrom, dateTo: null }, "", "Období: 2026-12-17 – …", "Žádné účtenky neodpovídají hledání."],
  ])("%s", (_, range, query, shown, empty) => {
    const filter = { ...range, query, cashier: null };
    expect(historyRangeText(filter, date)).toBe(shown);
    expect(historyEmptyText(filter, date)).toBe(empty);
  });
});
