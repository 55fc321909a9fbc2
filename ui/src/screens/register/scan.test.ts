import { describe, expect, it } from "vitest";
import type { Product } from "../../commands/products";
import { moneyFromMinorUnits } from "../../commands/currency";
import { afterCode, decideScan, enteredCode, isCodeText, withoutScanned } from "./scan";

const money = (minor: number) => moneyFromMinorUnits(minor);
const goods = (id: string, ean: string): Product =>
  ({ type: "GOODS", id, name: `Zboží ${id}`, priceGross: money(100), taxId: "t", categoryId: null, priority: null, plu: null, sku: null, ean, isArchived: false }) as never;
const voucher = { type: "VOUCHER", id: "v", name: "Poukaz", priceGross: money(50000), taxId: "t", categoryId: null, priority: null, isVariablePrice: false, isArchived: false } as never as Product;
const service = { type: "SERVICE", id: "s", name: "Střih", priceGross: money(45000), taxId: "t", categoryId: null, priority: null, isArchived: false } as never as Product;

describe("a scan in the register's product search", () => {
  const a = goods("a", "8594001110011");
  const b = goods("b", "8594001110011");
  it.each([
    { what: "one product of the code", code: "8594001110011", matches: [a], variant: "sale", expected: { kind: "add", product: a } },
    { what: "a voucher product in a sale", code: "111", matches: [voucher], variant: "sale", expected: { kind: "add", product: voucher } },
    { what: "a service holding the code", code: "SH-1", matches: [service], variant: "refund", expected: { kind: "add", product: service } },
    { what: "two products of one code", code: "8594001110011", matches: [a, b], variant: "sale", expected: { kind: "choose" } },
    { what: "one of two left once a refund drops the voucher", code: "111", matches: [a, voucher], variant: "refund", expected: { kind: "add", product: a } },
    {
      what: "an unknown code",
      code: "8594009999999",
      matches: [],
      variant: "sale",
      expected: { kind: "refused", message: "Kód 8594009999999 nepatří žádnému produktu." },
    },
    {
      what: "a voucher in a refund without its receipt",
      code: "111",
      matches: [voucher],
      variant: "refund",
      expected: { kind: "refused", message: "Poukaz s kódem 111 nelze vrátit bez původní účtenky." },
    },
    { what: "a name that is no code", code: "káva", matches: [], variant: "sale", expected: { kind: "none" } },
    { what: "a code-like text with letters", code: "85a", matches: [], variant: "sale", expected: { kind: "none" } },
  ] as const)("$what", ({ code, matches, variant, expected }) => {
    expect(decideScan(code, matches, variant)).toEqual(expected);
  });

  it("takes only digits for a scanner's code", () => {
    expect(["8594001110011", "7", "007"].every(isCodeText)).toBe(true);
    expect(["", " 7", "7 ", "12a", "١٢"].some(isCodeText)).toBe(false);
  });

  it("keeps the next scan begun while the last one was looked up", () => {
    expect(withoutScanned("8594001110011", "8594001110011")).toBe("");
    expect(withoutScanned("859400111001185940", "8594001110011")).toBe("85940");
    // The cashier typed over it meanwhile: what the field holds is theirs.
    expect(withoutScanned("káva", "8594001110011")).toBe("káva");
  });

  it("reads the code an Enter ends past the codes still looked up", () => {
    // Two codes in one burst: the second Enter comes before the first code left the field.
    const first = enteredCode("8594001110011", "");
    expect(first).toEqual({ typed: "8594001110011", pending: "8594001110011" });
    const second = enteredCode("85940011100118594009999999", first.pending);
    expect(second).toEqual({ typed: "8594009999999", pending: "85940011100118594009999999" });
    // The first dealt with, only the second is pending.
    expect(afterCode(second.pending, first.typed)).toBe("8594009999999");
    expect(afterCode(afterCode(second.pending, first.typed), second.typed)).toBe("");
    // A field emptied and typed anew meanwhile: all of it is the new code.
    expect(enteredCode("123", "8594001110011")).toEqual({ typed: "123", pending: "123" });
  });
});
