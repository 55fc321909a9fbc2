// Pure rules of the monthly reports: the split of a rate's gross takings into tax base and VAT,
// the totals row, and which months may be chosen.
import { addMoney, moneyFromMinorUnits, toMinorUnits, ZERO_CZK, type Money } from "../../commands/currency";

export type VatRow = { rate: number; net: Money; vat: Money; gross: Money };

// Floor division of big integers (BigInt division cuts towards zero).
function floorDiv(a: bigint, b: bigint): bigint {
  const q = a / b;
  return (a % b !== 0n && (a < 0n) !== (b < 0n)) ? q - 1n : q;
}

/**
 * The net of a gross amount at a rate, to the nearest haléř with halves upwards (a negative half
 * towards zero), and the VAT as the rest. Worked in integers: 14 haléřů at 12 % is exactly 12.5
 * net, which floating-point division puts just below the half.
 */
export function vatSplit(gross: Money, rate: number): VatRow {
  const g = BigInt(toMinorUnits(gross));
  const rateHundredths = BigInt(Math.round(rate * 100));
  const num = g * 10000n;
  const den = 10000n + rateHundredths;
  const net = Number(floorDiv(2n * num + den, 2n * den));
  const minor = toMinorUnits(gross);
  return { rate, net: moneyFromMinorUnits(net), vat: moneyFromMinorUnits(minor - net), gross };
}

export function vatTotals(rows: readonly VatRow[]): { net: Money; vat: Money; gross: Money } {
  return rows.reduce(
    (t, r) => ({ net: addMoney(t.net, r.net), vat: addMoney(t.vat, r.vat), gross: addMoney(t.gross, r.gross) }),
    { net: ZERO_CZK, vat: ZERO_CZK, gross: ZERO_CZK },
  );
}

/** The sums of the discrepancy report's footer. */
export function discrepancyTotals(rows: readonly { expectedCash: Money; actualCash: Money; discrepancy: Money }[]) {
  return rows.reduce(
    (t, r) => ({
      expected: addMoney(t.expected, r.expectedCash),
      actual: addMoney(t.actual, r.actualCash),
      discrepancy: addMoney(t.discrepancy, r.discrepancy),
    }),
    { expected: ZERO_CZK, actual: ZERO_CZK, discrepancy: ZERO_CZK },
  );
}
