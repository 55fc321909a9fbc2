import { describe, expect, test } from "vitest";
import { moneyFromMinorUnits } from "../../commands/currency";
import { dayRangeFilter } from "../../components/dayRange";
import { makeFormatter } from "../../shell/formatters";
import type { BankTransaction } from "../../commands/bank";
import {
  canBeMatched,
  defaultMovementRange,
  importResultText,
  movementBadge,
  shownStatus,
  statusAfterRestore,
  statusBadge,
  syncResultText,
} from "./bankRules";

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
    const movement = { amount: moneyFromMinorUnits(amount), matchStatus, reversedBy: null };
    expect(canBeMatched({ ...movement, isOwnAccount: true })).toBe(offered);
    expect(canBeMatched({ ...movement, isOwnAccount: false })).toBe(false);
    // A credit the bank took back settles nothing.
    expect(canBeMatched({ ...movement, isOwnAccount: true, reversedBy: "4799" })).toBe(false);
  });
});

describe("the status a movement shows, as the status filter finds it", () => {
  const row = (
    matchStatus: BankTransaction["matchStatus"],
    isOwnAccount: boolean,
    paymentStatuses: ("MATCHED" | "PARTIALLY_MATCHED" | "PENDING")[] = [],
    reversal: { reverses?: string; reversedBy?: string } = {},
  ): BankTransaction =>
    ({
      id: "m",
      date: "2025-06-03",
      amount: moneyFromMinorUnits(20000),
      currency: "CZK",
      vs: "1",
      ks: null,
      ss: null,
      senderAccount: null,
      messageForRecipient: null,
      matchedAmount: moneyFromMinorUnits(paymentStatuses.length > 0 ? 20000 : 0),
      matchStatus,
      matches: paymentStatuses.map((paymentStatus) => ({
        paymentId: "p",
        saleId: null,
        saleSequenceNumber: null,
        amount: moneyFromMinorUnits(20000),
        paymentStatus,
      })),
      account: isOwnAccount ? null : "19000111",
      isOwnAccount,
      reverses: reversal.reverses ?? null,
      reversedBy: reversal.reversedBy ?? null,
    }) as unknown as BankTransaction;
  test.each([
    ["the shop's unmatched", row("UNMATCHED", true), "UNMATCHED", "Ke spárování"],
    ["another account's unmatched", row("UNMATCHED", false), "OTHER_ACCOUNT", "Jiný účet"],
    ["another account's ignored", row("IGNORED", false), "IGNORED", "Ignorováno"],
    ["another account's matched", row("MATCHED", false, ["MATCHED"]), "MATCHED", "Spárováno"],
    ["partly matched itself", row("PARTIALLY_MATCHED", true, ["MATCHED"]), "PARTIALLY_MATCHED", "Částečně"],
    ["wholly matched, the payment paid", row("MATCHED", true, ["MATCHED"]), "MATCHED", "Spárováno"],
    ["wholly matched, the payment paid in part", row("MATCHED", true, ["PARTIALLY_MATCHED"]), "PARTIALLY_MATCHED", "Částečně spárováno"],
    ["one of two payments paid in part", row("MATCHED", true, ["MATCHED", "PARTIALLY_MATCHED"]), "PARTIALLY_MATCHED", "Částečně spárováno"],
    ["ignored, the payment paid in part", row("IGNORED", true, ["PARTIALLY_MATCHED"]), "IGNORED", "Ignorováno"],
    ["a credit the bank took back", row("MATCHED", true, ["PENDING"], { reversedBy: "4799" }), "REVERSED", "Stornováno"],
    ["the bank's reversal of it", row("UNMATCHED", true, ["PENDING"], { reverses: "4711" }), "REVERSAL", "Storno"],
  ] as const)("%s: %s, badge %s", (_what, movement, status, label) => {
    expect(shownStatus(movement)).toBe(status);
    expect(movementBadge(movement).label).toBe(label);
  });
});

describe("result texts count in Czech", () => {
  const fmt = makeFormatter("cs-CZ");
  const result = (insertedCount: number, matchedCount: number) => ({ insertedCount, matchedCount, notices: [], warnings: [] });
  test.each([
    [importResultText(fmt, result(1, 1)), "Úspěšně naimportována 1 nová transakce a automaticky spárována 1 platba."],
    [importResultText(fmt, result(3, 2)), "Úspěšně naimportovány 3 nové transakce a automaticky spárovány 2 platby."],
    [importResultText(fmt, result(5, 4)), "Úspěšně naimportováno 5 nových transakcí a automaticky spárovány 4 platby."],
    [importResultText(fmt, result(0, 0)), "Úspěšně naimportováno 0 nových transakcí a automaticky spárováno 0 plateb."],
    [importResultText(fmt, result(22, 21)), "Úspěšně naimportováno 22 nových transakcí a automaticky spárováno 21 plateb."],
    [syncResultText(fmt, result(1, 0)), "Synchronizace úspěšná. Stažena 1 nová transakce a automaticky spárováno 0 plateb."],
    [syncResultText(fmt, result(2, 1)), "Synchronizace úspěšná. Staženy 2 nové transakce a automaticky spárována 1 platba."],
    [syncResultText(fmt, result(11, 5)), "Synchronizace úspěšná. Staženo 11 nových transakcí a automaticky spárováno 5 plateb."],
  ])("%s", (got, want) => expect(got).toBe(want));
});
