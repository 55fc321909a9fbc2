// Pure rules of the monthly reports: the split of a rate's gross takings into tax base and VAT,
// the totals row, and which months may be chosen.
import { addMoney, moneyFromMinorUnits, splitGross, toMinorUnits, ZERO_CZK, type Money } from "../../commands/currency";

export type VatRow = { rate: number; net: Money; vat: Money; gross: Money };

/** The base and VAT of a rate's gross takings, in whole haléře as the receipt splits them. */
export function vatSplit(gross: Money, rate: number): VatRow {
  const minor = toMinorUnits(gross);
  const { base, vat } = splitGross(minor, rate);
  return { rate, net: moneyFromMinorUnits(base), vat: moneyFromMinorUnits(vat), gross };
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
