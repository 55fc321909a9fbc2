// Runs in Prague time (the test configuration sets TZ): a day of the extension picker is a local
// calendar day, daylight-saving changes included.
import { describe, expect, test } from "vitest";
import { moneyFromDecimal } from "../../commands/currency";
import {
  extensionExpiry,
  extensionPickerStart,
  localDayText,
  remainingValueColor,
  STATUS_CHOICES,
  voucherActions,
  voucherStatusBadge,
} from "./voucherRules";

describe("voucher status", () => {
  test.each([
    ["ACTIVE", "Aktivní", "green", { extend: true, expire: true }],
    ["EXPIRED", "Vypršel", "gray", { extend: true, expire: false }],
    ["REDEEMED", "Uplatněn", "blue", { extend: false, expire: false }],
    ["CANCELED", "Zrušen", "red", { extend: false, expire: false }],
  ] as const)("%s reads %s in %s", (status, label, color, actions) => {
    expect(voucherStatusBadge(status)).toEqual({ label, color });
    expect(voucherActions(status)).toEqual(actions);
  });

  test("the filter offers the states in the screen's order", () => {
    expect(STATUS_CHOICES).toEqual([
      { value: "ACTIVE", label: "Aktivní" },
      { value: "REDEEMED", label: "Uplatněn" },
      { value: "CANCELED", label: "Zrušen" },
      { value: "EXPIRED", label: "Vypršel" },
    ]);
  });

  test.each([
    [0, "gray"],
    [-1, "gray"],
    [0.01, "violet"],
    [500, "violet"],
  ])("a balance of %d Kč is %s", (crowns, color) => expect(remainingValueColor(moneyFromDecimal(crowns))).toBe(color));
});

describe("extension", () => {
  test.each([
    ["a winter day", "2026-12-16", "2026-12-16T22:59:59.999Z"],
    ["a summer day", "2026-07-01", "2026-07-01T21:59:59.999Z"],
    // 23 hours: the clocks go forward at 02:00.
    ["the spring change", "2026-03-29", "2026-03-29T21:59:59.999Z"],
    // 25 hours: the clocks go back at 03:00.
    ["the autumn change", "2026-10-25", "2026-10-25T22:59:59.999Z"],
  ])("%s ends at its local 23:59:59.999", (_, day, sent) => {
    expect(extensionExpiry(day)?.toISOString()).toBe(sent);
  });

  test("today lasts until tonight, not until the midnight already past", () => {
    const now = new Date();
    const end = extensionExpiry(localDayText(now));
    expect(end).not.toBeNull();
    expect(end!.getTime()).toBeGreaterThan(now.getTime());
    expect(localDayText(end!)).toBe(localDayText(now));
    expect([end!.getHours(), end!.getMinutes(), end!.getSeconds(), end!.getMilliseconds()]).toEqual([23, 59, 59, 999]);
  });

  test.each([null, ""])("a cleared picker (%j) is no limit", (day) => expect(extensionExpiry(day)).toBeNull());

  test.each([
    [null, null],
    ["2026-03-29T21:59:59.999Z", "2026-03-29"],
    // Half past midnight in Prague is still the previous day in UTC.
    ["2026-03-29T22:30:00Z", "2026-03-30"],
    ["2026-10-25T22:59:59.999Z", "2026-10-25"],
    ["2026-12-31T23:00:00Z", "2027-01-01"],
  ])("the picker starts on the local day of the expiry %s", (expiresAt, day) => {
    expect(extensionPickerStart(expiresAt === null ? null : new Date(expiresAt))).toBe(day);
  });
});
