import { toSnapshot } from "dinero.js";
import { describe, expect, it } from "vitest";
import {
  addMoney,
  amountInputText,
  isZeroMoney,
  moneyFromDecimal,
  moneyFromMinorUnits,
  MoneySchema,
  readAmount,
  splitGross,
  toMinorUnits,
  ZERO_CZK,
} from "./currency";
import vatSplitCases from "./vatSplitCases.json";

describe("money helpers", () => {
  it.each([
    { crowns: 0.285, minor: 28 }, // 0.285 × 100 = 28.499999999999996
    { crowns: 12.5, minor: 1250 },
    { crowns: 0.005, minor: 1 }, // half a haléř rounds up
    { crowns: 1.005, minor: 100 }, // 100.49999999999999 in double precision
    { crowns: 19.99, minor: 1999 },
    { crowns: 0, minor: 0 },
    { crowns: -0.005, minor: 0 }, // halves go towards positive infinity, and no -0
    { crowns: -12.34, minor: -1234 },
    { crowns: 1e6, minor: 100_000_000 },
  ])("moneyFromDecimal($crowns) is $minor haléřů", ({ crowns, minor }) => {
    const money = moneyFromDecimal(crowns);
    expect(Object.is(toMinorUnits(money), minor)).toBe(true);
    expect(toSnapshot(money).currency.code).toBe("CZK");
  });

  it.each([
    { input: 150, minor: 150 },
    { input: 150.5, minor: 151 },
    { input: -150.5, minor: -150 },
    { input: 150.49, minor: 150 },
  ])("moneyFromMinorUnits($input) is $minor", ({ input, minor }) => {
    expect(toMinorUnits(moneyFromMinorUnits(input))).toBe(minor);
  });

  it("adds, and knows zero", () => {
    expect(toMinorUnits(addMoney(moneyFromMinorUnits(1999), moneyFromMinorUnits(-999)))).toBe(1000);
    expect(isZeroMoney(ZERO_CZK)).toBe(true);
    expect(isZeroMoney(addMoney(moneyFromMinorUnits(5), moneyFromMinorUnits(-5)))).toBe(true);
    expect(isZeroMoney(moneyFromMinorUnits(1))).toBe(false);
    expect(toMinorUnits(ZERO_CZK)).toBe(0);
  });

  it.each([
    { value: 12345, ok: true },
    { value: -50, ok: true },
    { value: 0, ok: true },
    { value: 1.5, ok: false },
    { value: "100", ok: false },
    { value: null, ok: false },
  ])("MoneySchema accepts $value: $ok", ({ value, ok }) => {
    const parsed = MoneySchema.safeParse(value);
    expect(parsed.success).toBe(ok);
    if (parsed.success) expect(toMinorUnits(parsed.data)).toBe(value);
  });
});

describe("the amount reader", () => {
  // What a person types into an amount field: haléře, or why it is no amount.
  it.each([
    { typed: "-25", read: -2500 },
    { typed: "-3", read: -300 },
    { typed: "2.7", read: 270 },
    { typed: "1.5", read: 150 },
    { typed: "12abc", read: "invalid" },
    { typed: "", read: "empty" },
    { typed: "  ", read: "empty" },
    { typed: "0", read: 0 },
    { typed: "12,5", read: 1250 },
    { typed: "1 234,56", read: 123456 },
    // The no-break spaces of Czech number formatting, so a copied amount reads back.
    { typed: "1\u00a0234\u00a0567,89", read: 123456789 },
    { typed: "1\u202f234,50", read: 123450 },
    { typed: " 0,285 ", read: "decimals" },
    // A point that may be grouping thousands is never read as a decimal point with three places.
    { typed: "1.500", read: "decimals" },
    { typed: "0.29", read: 29 },
    { typed: "-0", read: 0 },
    { typed: "\u22125,50", read: -550 },
    { typed: "12 34", read: "invalid" },
    { typed: "1234 567", read: "invalid" },
    { typed: "1,234.56", read: "invalid" },
    { typed: "12,", read: "invalid" },
    { typed: ",5", read: "invalid" },
    { typed: "+5", read: "invalid" },
    { typed: "1e3", read: "invalid" },
    { typed: "99999999999999999", read: "invalid" },
  ])("$typed reads as $read", ({ typed, read }) => {
    const reading = readAmount(typed);
    if (typeof read === "number") {
      expect(reading.ok && Object.is(toMinorUnits(reading.money), read)).toBe(true);
    } else {
      expect(reading).toEqual({ ok: false, fault: read });
    }
  });

  it.each([
    { minor: 1250, separator: ",", text: "12,50" },
    { minor: 5, separator: ",", text: "0,05" },
    { minor: 123456, separator: ".", text: "1234.56" },
    { minor: -2500, separator: ",", text: "-25,00" },
    { minor: 0, separator: ",", text: "0,00" },
  ] as const)("$minor haléřů fill a field as $text, which reads back", ({ minor, separator, text }) => {
    expect(amountInputText(moneyFromMinorUnits(minor), separator)).toBe(text);
    const back = readAmount(text);
    expect(back.ok && toMinorUnits(back.money)).toBe(minor);
  });
});

// The back end's test reads the same table: the receipt, its preview and the VAT report must
// agree to the haléř.
describe("the VAT split of a gross amount", () => {
  it.each(vatSplitCases)("$note: $gross at $rate % is $base + $vat", ({ gross, rate, base, vat }) => {
    expect(splitGross(gross, rate)).toEqual({ base, vat });
  });

  it("has no base for a rate of -100 %", () => {
    expect(() => splitGross(1000, -100)).toThrow(RangeError);
  });
});
