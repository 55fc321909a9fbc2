import { describe, expect, test } from "vitest";
import { toMinorUnits } from "../../commands/currency";
import type { FiscalPeriod } from "../../commands/fiscalPeriods";
import type { FiscalPeriodId } from "../../commands/ids";
import { periodForNewShift, periodNotice, readMovement, readShiftAmount } from "./closureRules";

const period = (id: string, status: "OPEN" | "CLOSED", start: string, end: string = start): FiscalPeriod => ({
  id: id as FiscalPeriodId,
  code: id,
  name: id,
  startDate: new Date(start),
  endDate: new Date(end),
  status,
});

describe("the period of a new shift", () => {
  // No period of these holds this moment: the first open one of the list is taken.
  const later = new Date("2030-05-05T10:00:00Z");
  test.each([
    ["the first open one of the list, newest start first", [period("b", "OPEN", "2026-06-01"), period("a", "OPEN", "2026-01-01")], "b"],
    ["a closed period is skipped", [period("c", "CLOSED", "2027-01-01"), period("a", "OPEN", "2026-01-01")], "a"],
    ["no open period gives none", [period("c", "CLOSED", "2027-01-01")], null],
    ["no period at all gives none", [], null],
  ])("%s", (_, periods, id) => {
    expect(periodForNewShift(periods, later)?.id ?? null).toBe(id);
  });

  // 2026 open and 2027 prepared in December, each from local midnight to its last millisecond.
  const year = (y: number, status: "OPEN" | "CLOSED" = "OPEN") =>
    period(String(y), status, `${y}-01-01T00:00:00.000+01:00`, `${y}-12-31T23:59:59.999+01:00`);
  test.each([
    ["17 December takes this year's period, not the one prepared", [year(2027), year(2026)], "2026-12-17T09:00:00+01:00", "2026"],
    ["the last millisecond of the year is still this year's", [year(2027), year(2026)], "2026-12-31T23:59:59.999+01:00", "2026"],
    ["the first moment of the new year takes the new period", [year(2027), year(2026)], "2027-01-01T00:00:00.000+01:00", "2027"],
    ["a closed period holding the moment is passed over", [year(2027), year(2026, "CLOSED")], "2026-12-17T09:00:00+01:00", "2027"],
    ["none holds it: the latest start", [year(2027), year(2026)], "2028-02-01T09:00:00+01:00", "2027"],
  ])("%s", (_, periods, now, id) => {
    expect(periodForNewShift(periods, new Date(now))?.id ?? null).toBe(id);
  });
});

describe("the notice of a period that does not hold today", () => {
  const y2026 = period("2026", "OPEN", "2026-01-01T00:00:00.000+01:00", "2026-12-31T23:59:59.999+01:00");
  const named = { ...y2026, name: "Rok 2026" };
  test.each([
    ["3 January of the next year: the period has ended", "2027-01-03T09:00:00+01:00", "Období Rok 2026 skončilo 31. 12. 2026 – založte nové účetní období"],
    ["its last millisecond still holds", "2026-12-31T23:59:59.999+01:00", null],
    ["its first moment holds", "2026-01-01T00:00:00.000+01:00", null],
    ["before it begins", "2025-12-20T09:00:00+01:00", "Období Rok 2026 začíná až 1. 1. 2026 – založte účetní období, které platí dnes"],
  ])("%s", (_, now, text) => {
    expect(periodNotice(named, new Date(now))).toBe(text);
  });
  test("no period, no notice (the form says a period is missing)", () => {
    expect(periodNotice(null, new Date())).toBeNull();
  });
});

describe("the shift amounts", () => {
  test.each([
    ["1 234,56", 123456],
    ["1234.56", 123456],
    ["0", 0],
  ] as const)("%j reads as %i haléřů", (text, minor) => {
    const r = readShiftAmount(text);
    expect(r.error).toBeNull();
    expect(r.money && toMinorUnits(r.money)).toBe(minor);
  });

  // Nothing typed is refused in both forms: the opening float is required as the count is.
  test.each(["", "  ", "-1", "-0,01", "abc", "1,234", "30,-", "30 Kč"])("%j is refused", (text) => {
    expect(readShiftAmount(text)).toEqual({ money: null, error: "Zadejte platnou částku" });
  });
});

describe("a cash movement", () => {
  test.each([
    [{ amount: "0", note: "Nákup" }, { amount: "Zadejte platnou částku" }],
    [{ amount: "", note: "Nákup" }, { amount: "Zadejte platnou částku" }],
    [{ amount: "-5", note: "Nákup" }, { amount: "Zadejte platnou částku" }],
    [{ amount: "0,01", note: "" }, { note: "Poznámka je povinná" }],
    [{ amount: "0,01", note: " \t " }, { note: "Poznámka je povinná" }],
    [{ amount: "x", note: "" }, { amount: "Zadejte platnou částku", note: "Poznámka je povinná" }],
  ])("%j is refused", (values, errors) => {
    expect(readMovement(values)).toEqual({ ok: false, errors });
  });

  test("the smallest amount is accepted and the note is sent trimmed", () => {
    const r = readMovement({ amount: "0,01", note: "  Nákup mléka  " });
    expect(r.ok).toBe(true);
    if (!r.ok) return;
    expect(toMinorUnits(r.amount)).toBe(1);
    expect(r.note).toBe("Nákup mléka");
  });
});
