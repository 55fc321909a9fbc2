import { describe, expect, test } from "vitest";
import { moneyFromMinorUnits } from "../../commands/currency";
import { dayRangeFilter } from "../../components/dayRange";
import { canBeMatched, defaultMovementRange, importResultText, statusAfterRestore, statusBadge, syncResultText } from "./bankRules";

describe("default range of the movement list (Europe/Prague)", () => {
  test.each([
    [new Date(2025, 2, 31, 10, 0), ["2025-03-03", "2025-03-31"]],
    [new Date(2024, 2, 31, 10, 0), ["2024-03-02", "2024-03-31"]],
    [new Date(2025, 4, 15, 0, 30), ["2025-04-15", "2025-05-15"]],
    [new Date(2025, 4, 15, 23, 59), ["2025-04-15", "2025-05-15"]],
    [new Date(2026, 0, 10, 12, 0), ["2025-12-10", "2026-01-10"]],
  ])("%s → %j", (now, range) => {
    expect(defaultMovementRange(now)).toEqual(range);
  });

  test("is sent from the first day's local midnight to the last day's end", () => {
    // 31 March 2025 is the first day of summer time; 3 March still winter time.
    expect(dayRangeFilter(defaultMovementRange(new Date(2025, 2, 31, 10, 0)))).toEqual({
      dateFrom: "2025-03-02T23:00:00.000Z",
      dateTo: "2025-03-31T21:59:59.999Z",
    });
  });
});

describe("status of a movement taken back from the ignored ones", () => {
  test.each([
    [10000, 0, "UNMATCHED"],
    [10000, 4000, "PARTIALLY_MATCHED"],
    [10000, 10000, "MATCHED"],
    [10000, 12000, "MATCHED"],
    // An outgoing movement is never settled, whatever its matches.
    [-9900, 0, "UNMATCHED"],
    [-9900, 9900, "UNMATCHED"],
    [0, 0, "MATCHED"],
  ])("amount %d, matched %d: %s", (amount, matched, status) => {
    expect(statusAfterRestore(moneyFromMinorUnits(amount), moneyFromMinorUnits(matched))).toBe(status);
  });

  test.each([
    ["UNMATCHED", "Ke spárování", "orange"],
    ["PARTIALLY_MATCHED", "Částečně", "blue"],
    ["MATCHED", "Spárováno", "green"],
    ["IGNORED", "Ignorováno", "gray"],
  ] as const)("%s shows %s in %s", (status, label, color) => {
    expect(statusBadge(status)).toEqual({ label, color });
  });
});

describe("movements offered for matching", () => {
  test.each([
    [10000, "UNMATCHED", true],
    [10000, "PARTIALLY_MATCHED", true],
    [10000, "MATCHED", false],
    [10000, "IGNORED", false],
    [-9900, "UNMATCHED", false],
    [-9900, "PARTIALLY_MATCHED", false],
    [0, "UNMATCHED", false],
  ] as const)("amount %d, %s: %s", (amount, matchStatus, offered) => {
    expect(canBeMatched({ amount: moneyFromMinorUnits(amount), matchStatus, isOwnAccount: true })).toBe(offered);
    expect(canBeMatched({ amount: moneyFromMinorUnits(amount), matchStatus, isOwnAccount: false })).toBe(false);
  });
});

describe("result texts", () => {
  test.each([
    [importResultText({ insertedCount: 1, matchedCount: 1, notices: [], warnings: [] }), "Úspěšně naimportováno 1 nových transakcí a automaticky spárováno 1 plateb."],
    [importResultText({ insertedCount: 0, matchedCount: 0, notices: [], warnings: [] }), "Úspěšně naimportováno 0 nových transakcí a automaticky spárováno 0 plateb."],
    [syncResultText({ insertedCount: 2, matchedCount: 0, notices: [], warnings: [] }), "Synchronizace úspěšná. Staženo 2 nových transakcí a automaticky spárováno 0 plateb."],
  ])("%s", (got, want) => expect(got).toBe(want));
});
