// Amounts are integers of haléře on the wire and dinero values on the page; converting only at
// the boundary keeps floating-point crowns out of every sum.
import { add, dinero, toSnapshot, type Dinero } from "dinero.js";
import { CZK } from "dinero.js/currencies";
import { z } from "zod";

export type Money = Dinero<number>;

// Math.round sends halves towards positive infinity; "+ 0" turns a -0 into 0.
function roundHalfUp(value: number): number {
  return Math.round(value) + 0;
}

export function moneyFromMinorUnits(amount: number): Money {
  return dinero({ amount: roundHalfUp(amount), currency: CZK });
}

/** Crowns as typed (0.285 → 28 haléřů: 0.285 × 100 is 28.4999… in double precision). */
export function moneyFromDecimal(crowns: number): Money {
  return moneyFromMinorUnits(crowns * 100);
}

export function toMinorUnits(money: Money): number {
  const { amount, scale, currency } = toSnapshot(money);
  const shift = scale - currency.exponent;
  if (shift === 0) return amount;
  return roundHalfUp(amount / 10 ** shift);
}

export function addMoney(a: Money, b: Money): Money {
  return add(a, b);
}

export function isZeroMoney(money: Money): boolean {
  return toSnapshot(money).amount === 0;
}

export const ZERO_CZK: Money = moneyFromMinorUnits(0);

/** A JSON integer of minor units, read as money in CZK. */
export const MoneySchema = z
  .number()
  .int()
  .transform((amount) => moneyFromMinorUnits(amount));

/** The money value as a number of crowns (for formatting with Intl). */
export function toDecimalNumber(money: Money): { value: number; currency: string } {
  const { amount, scale, currency } = toSnapshot(money);
  return { value: amount / 10 ** scale, currency: currency.code };
}
