// Amounts are integers of haléře on the wire and dinero values on the page; converting only at
// the boundary keeps floating-point crowns out of every sum.
import { add, dinero, toSnapshot, type Dinero } from "dinero.js";
import { CZK } from "dinero.js/currencies";
import { z } from "zod";
import { parseDecimalText } from "./numberText";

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

/**
 * A gross amount of haléře split into its VAT base and the VAT, as the back end splits it: the
 * base is gross × 100 / (100 + rate) rounded half away from zero, worked in big integers with
 * the rate in hundredths of a per cent. Dividing in floating point puts 14,14 Kč at 12 %
 * (exactly 12,625 Kč of base) just below the half.
 */
export function splitGross(gross: number, rate: number): { base: number; vat: number } {
  const den = 10000n + BigInt(Math.round(rate * 100));
  if (den <= 0n) throw new RangeError(`Sazba ${rate} % nemá základ daně.`);
  const num = BigInt(gross) * 10000n;
  const magnitude = (2n * (num < 0n ? -num : num) + den) / (2n * den);
  const base = Number(num < 0n ? -magnitude : magnitude);
  // "+ 0" turns a -0 into 0.
  return { base: base + 0, vat: gross - base + 0 };
}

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

/** Why a typed amount was not read: nothing typed, no number, or more than two decimal places. */
export type AmountFault = "empty" | "invalid" | "decimals";
export type AmountReading = { ok: true; money: Money } | { ok: false; fault: AmountFault };

/**
 * The one reader of amounts typed in crowns ("12,5", "12.50", "1 234,56", "-25"). The digits
 * are turned into haléře as text, so no floating-point crowns stand between what was typed and
 * the amount; a sign is kept for the form to judge.
 */
export function readAmount(text: string): AmountReading {
  if (text.trim() === "") return { ok: false, fault: "empty" };
  const parts = parseDecimalText(text);
  if (parts === null) return { ok: false, fault: "invalid" };
  if (parts.fraction.length > 2) return { ok: false, fault: "decimals" };
  const minor = Number(parts.whole) * 100 + Number(parts.fraction.padEnd(2, "0"));
  if (!Number.isSafeInteger(minor)) return { ok: false, fault: "invalid" };
  return { ok: true, money: moneyFromMinorUnits(parts.negative ? -minor : minor) };
}

/** An amount as a form field shows it for editing: whole crowns, the separator, two decimals. */
export function amountInputText(money: Money, decimalSeparator = ","): string {
  const minor = toMinorUnits(money);
  const abs = Math.abs(minor);
  return `${minor < 0 ? "-" : ""}${Math.floor(abs / 100)}${decimalSeparator}${String(abs % 100).padStart(2, "0")}`;
}
