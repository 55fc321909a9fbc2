import { describe, expect, test } from "vitest";
import { moneyFromDecimal } from "../../commands/currency";
import { creditAmountLook, creditTxBadge, noteChanged, noteEditedSuffix, noteSeverityColor, validateNote } from "./customerDetailRules";

describe("credit ledger amount", () => {
  test.each([
    [0, "red", ""],
    [-50, "red", ""],
    [-0.01, "red", ""],
    [200, "green", "+"],
    [0.01, "green", "+"],
  ])("%d Kč is %s with %j", (crowns, color, sign) => {
    expect(creditAmountLook(moneyFromDecimal(crowns))).toEqual({ color, sign });
  });

  test.each([
    ["TOP_UP", "Dobití / Bonus", "green"],
    ["REDEEM", "Útrata", "orange"],
    ["REFUND_CREDIT", "Vratka z nákupu", "blue"],
    ["CANCELED", "Storno rezervace", "gray"],
  ] as const)("%s reads %s in %s", (type, label, color) => expect(creditTxBadge(type)).toEqual({ label, color }));
});

describe("notes", () => {
  const at = new Date("2026-03-01T10:00:00.123Z");
  test.each([
    ["never changed", at, ""],
    ["changed a millisecond later", new Date(at.getTime() + 1), " (upraveno)"],
    ["changed a day later", new Date("2026-03-02T10:00:00Z"), " (upraveno)"],
  ])("%s", (_, updatedAt, suffix) => expect(noteEditedSuffix({ createdAt: at, updatedAt })).toBe(suffix));

  test.each([
    ["same text and severity", { content: "a\nb", severity: "info" }, false],
    ["other text", { content: "a\nb ", severity: "info" }, true],
    ["other severity", { content: "a\nb", severity: "critical" }, true],
  ] as const)("%s: changed %s", (_, values, changed) =>
    expect(noteChanged({ content: "a\nb", severity: "info" }, values)).toBe(changed),
  );

  test.each([
    ["", { content: "Zadejte text poznámky" }],
    [" \n ", { content: "Zadejte text poznámky" }],
    ["ok", {}],
  ])("text %j", (content, errors) => expect(validateNote({ content, severity: "info" })).toEqual(errors));

  test.each([
    ["info", "blue"],
    ["warning", "orange"],
    ["critical", "red"],
  ] as const)("%s border is %s", (severity, color) => expect(noteSeverityColor(severity)).toBe(color));
});
