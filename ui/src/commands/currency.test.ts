import { toSnapshot } from "dinero.js";
import { describe, expect, it } from "vitest";
import {
  addMoney,
  isZeroMoney,
  moneyFromDecimal,
  moneyFromMinorUnits,
  MoneySchema,
  toMinorUnits,
  ZERO_CZK,
} from "./currency";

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
