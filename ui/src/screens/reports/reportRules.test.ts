import { describe, expect, test } from "vitest";
import { moneyFromMinorUnits, toMinorUnits } from "../../commands/currency";
import { monthRange } from "../../components/dayRange";
import { discrepancyTotals, vatSplit, vatTotals } from "./reportRules";

const m = moneyFromMinorUnits;

describe("the VAT split of a rate's gross takings", () => {
  test.each([
    ["12 100 Kč at 21 %", 1_210_000, 21, 1_000_000, 210_000],
    ["1,21 Kč at 21 %", 121, 21, 100, 21],
    ["1,00 Kč at 21 % (82.6 haléřů rounds up)", 100, 21, 83, 17],
    ["a half goes up: 14 haléřů at 12 % is 12.5 net", 14, 12, 13, 1],
    ["a negative half goes away from zero, as the receipt rounds", -14, 12, -13, -1],
    ["a refund month at 21 %", -121, 21, -100, -21],
    ["0 % keeps the gross as net", 12_345, 0, 12_345, 0],
    ["nothing", 0, 21, 0, 0],
    ["a rate with decimals", 11_050, 10.5, 10_000, 1_050],
  ])("%s", (_, gross, rate, net, vat) => {
    const row = vatSplit(m(gross), rate);
    expect([toMinorUnits(row.net), toMinorUnits(row.vat), toMinorUnits(row.gross), row.rate]).toEqual([net, vat, gross, rate]);
  });

  test("amounts far beyond a double's exact integers of haléře times ten thousand stay exact", () => {
    const row = vatSplit(m(9_000_000_000_000_121), 21);
    expect(toMinorUnits(row.net) + toMinorUnits(row.vat)).toBe(9_000_000_000_000_121);
  });

  test("the totals row sums net, VAT and gross", () => {
    const t = vatTotals([vatSplit(m(1_210_000), 21), vatSplit(m(100), 21), vatSplit(m(5_000), 0)]);
    expect([toMinorUnits(t.net), toMinorUnits(t.vat), toMinorUnits(t.gross)]).toEqual([1_005_083, 210_017, 1_215_100]);
  });
});

describe("the discrepancy footer", () => {
  test.each([
    ["a shortage and a surplus", [-10_000, 4_000], -6_000],
    ["equal plus and minus", [5_000, -5_000], 0],
    ["no rows", [], 0],
  ])("%s", (_, differences, sum) => {
    const rows = differences.map((d) => ({ expectedCash: m(100_000), actualCash: m(100_000 + d), discrepancy: m(d) }));
    const t = discrepancyTotals(rows);
    expect(toMinorUnits(t.discrepancy)).toBe(sum);
    expect(toMinorUnits(t.expected)).toBe(100_000 * rows.length);
    expect(toMinorUnits(t.actual)).toBe(100_000 * rows.length + sum);
  });
});

// The test run's zone is Europe/Prague (vitest config).
describe("the bounds of a chosen month", () => {
  test.each([
    ["February 2026", "2026-02-01", "2026-01-31T23:00:00.000Z", "2026-02-28T23:00:00.000Z"],
    ["March 2026, summer time from the 29th", "2026-03-01", "2026-02-28T23:00:00.000Z", "2026-03-31T22:00:00.000Z"],
    ["October 2026, winter time from the 25th", "2026-10-01", "2026-09-30T22:00:00.000Z", "2026-10-31T23:00:00.000Z"],
    ["a day in the month picks the whole month", "2026-02-17", "2026-01-31T23:00:00.000Z", "2026-02-28T23:00:00.000Z"],
  ])("%s", (_, month, from, to) => {
    const r = monthRange(month);
    expect([r?.from.toISOString(), r?.to.toISOString()]).toEqual([from, to]);
  });
});
