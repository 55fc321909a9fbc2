import { describe, expect, it } from "vitest";
import { moneyFromMinorUnits, toMinorUnits, type Money } from "../../commands/currency";
import type { CartItemId, PaymentId, ProductId, SaleId } from "../../commands/ids";
import { amountText, buildReceiptPreview, vatBase, type PreviewCart, type PreviewSettings } from "./receiptPreview";

const m = (minor: number) => moneyFromMinorUnits(minor);
// A plain formatter keeps the goldens free of the locale's spaces.
const money = (v: Money) => `${(toMinorUnits(v) / 100).toFixed(2)} Kč`;
const AT = new Date(2026, 0, 5, 9, 3, 7);
const sp = (n: number) => " ".repeat(n);
const dash = (n: number) => "-".repeat(n);
const id = (n: number) => `0193a1b2-0000-7000-8000-${String(n).padStart(12, "0")}`;

const settings = (over: { width?: number; dic?: string | null; vat?: boolean; iban?: string | null } = {}): PreviewSettings => ({
  company: {
    companyName: "Obchod",
    ico: "12345678",
    dic: over.dic === undefined ? "CZ12345678" : over.dic,
    isVatPayer: over.vat ?? true,
    address: "Dlouhá 1, Praha",
  },
  printer: { receiptWidthChars: over.width ?? 42 },
  bank: { merchantIban: over.iban === undefined ? null : over.iban },
});

const goods = (price: number, quantity = 1, rate = 21, name = "Hrnek") => ({
  itemType: "PRODUCT" as const,
  id: id(quantity * 1000 + rate) as CartItemId,
  name,
  productId: id(7) as ProductId,
  quantity,
  taxRate: rate,
  unitPriceGross: m(price),
  totalPriceGross: m(price * quantity),
});
const pay = { paymentId: id(99) as PaymentId, parentPaymentId: null, originalAmount: null };

const saleCart = (over: Partial<PreviewCart> = {}): PreviewCart => ({
  transactionType: "SALE",
  parentSale: null,
  items: [goods(12100)],
  payments: [{ method: "CASH", amount: m(12100), ...pay }],
  totalPriceGross: m(12100),
  ...over,
});

const lines = (cart: PreviewCart, s: PreviewSettings = settings()) =>
  buildReceiptPreview(cart, s, "Jana", money, AT).split("\n");

describe("receipt preview", () => {
  it("lays out a VAT payer's sale at width 42", () => {
    expect(lines(saleCart())).toEqual([
      `  ${sp(17)}Obchod`,
      "",
      `  ${sp(12)}Dlouhá 1, Praha`,
      "",
      `  ${sp(13)}ICO: 12345678`,
      "",
      `  ${sp(12)}DIC: CZ12345678`,
      "",
      "",
      `  Doklad č.:${sp(25)}NÁVRH`,
      "",
      `  Datum:${sp(15)}2026-01-05 09:03:07`,
      "",
      `  Obsloužil:${sp(26)}Jana`,
      "",
      `  ---[ POLOZKY ]${dash(26)}`,
      "",
      `  1x Hrnek${sp(23)}121.00 Kč`,
      "",
      `  ${dash(40)}`,
      "",
      `  CELKEM:${sp(24)}121.00 Kč`,
      `  ---[ UHRADA ]${dash(27)}`,
      `  Hotovost${sp(23)}121.00 Kč`,
      "",
      "",
      `  ---[ REKAPITULACE DPH ]${dash(17)}`,
      "",
      `  Sazba${sp(12)} Zaklad    DPH   Celkem`,
      "",
      `  21%${sp(14)} 100.00  21.00   121.00`,
      "",
      `  ${dash(40)}`,
      "",
    ]);
  });

  it("turns a heading wider than the paper into a rule at width 20, and wraps long labels", () => {
    const out = lines(saleCart({ items: [goods(12100, 1, 21, "Velmi dlouhy nazev polozky")] }), settings({ width: 20 }));
    expect(out).toContain(`  ---[ POLOZKY ]${dash(4)}`);
    expect(out).not.toContain(`  ---[ REKAPITULACE DPH ]`);
    // The rule under the lines, the recap's heading and the rule under the recap.
    expect(out.filter((l) => l === `  ${dash(18)}`)).toHaveLength(3);
    expect(out).toContain(`  ${" Zaklad    DPH   Celkem".slice(0, 18)}`);
    const at = out.indexOf("  1x Velmi 121.00 Kč");
    expect(out.slice(at, at + 4)).toEqual(["  1x Velmi 121.00 Kč", "  dlouhy", "  nazev", "  polozky"]);
    // A value as wide as the paper is cut to it.
    expect(lines(saleCart(), settings({ width: 10 }))).toContain("  121.00 K");
  });

  it("leaves out the DIČ line of a company without one, and the recap of a non-payer", () => {
    const out = lines(saleCart(), settings({ dic: null, vat: false }));
    expect(out.slice(4, 8)).toEqual([`  ${sp(13)}ICO: 12345678`, "", "", `  Doklad č.:${sp(25)}NÁVRH`]);
    expect(out.join("\n")).not.toContain("REKAPITULACE");
    expect(out.slice(-3)).toEqual(["", `  ${dash(40)}`, ""]);
  });

  const voucher = (taxRate: number) => ({
    itemType: "VOUCHER" as const,
    id: id(5) as CartItemId,
    name: "Poukaz 200",
    productId: id(6) as ProductId,
    quantity: 2,
    taxRate,
    unitPriceGross: m(20000),
    totalPriceGross: m(40000),
  });

  it("lists each unit of a multi-purpose voucher line with its own code block, under rate 0", () => {
    const text = lines(saleCart({ items: [goods(12100), voucher(0)], totalPriceGross: m(52100) })).join("\n");
    expect(text.split("KOD: NÁVRH").length - 1).toBe(2);
    expect(text.split("*** VYDANE POUKAZY ***").length - 1).toBe(1);
    expect(text.split(`  Poukaz 200${sp(21)}200.00 Kč`).length - 1).toBe(2);
    expect(text).toContain(`  2x Poukaz 200${sp(18)}400.00 Kč`);
    expect(text).toContain(`  0%${sp(15)} 400.00   0.00   400.00`);
    // The rates run from the highest down.
    expect(text.indexOf("  21%")).toBeLessThan(text.indexOf("  0%"));
  });

  it("counts a single-purpose voucher line in its own rate's row, as the printed receipt does", () => {
    const rows = (cart: PreviewCart) => lines(cart).filter((l) => /^ {2}\d+%/.test(l));
    expect(rows(saleCart({ items: [goods(12100), voucher(21)], totalPriceGross: m(52100) }))).toEqual([
      `  21%${sp(14)} 430.58  90.42   521.00`,
    ]);
    expect(rows(saleCart({ items: [voucher(12)], totalPriceGross: m(40000) }))).toEqual([
      `  12%${sp(14)} 357.14  42.86   400.00`,
    ]);
  });

  it("shows only paid card payments, with their message and transaction", () => {
    const card = (status: "PENDING" | "PAID" | "FAILED", amount: number, externalId: string) => ({
      method: "CARD" as const,
      ...pay,
      amount: m(amount),
      terminalStatus: status,
      externalId,
      message: status === "PAID" ? "VISA **** 4242" : null,
    });
    const out = lines(
      saleCart({ payments: [card("PENDING", 500, "tr_p"), card("FAILED", 700, "tr_f"), card("PAID", 12100, "tr_ok")] }),
    );
    const at = out.indexOf(`  ---[ UHRADA ]${dash(27)}`);
    expect(out.slice(at + 1, at + 5)).toEqual([
      `  Karta${sp(26)}121.00 Kč`,
      "  Karta: VISA **** 4242",
      "  Transakce: tr_ok",
      "",
    ]);
    expect(out.join("\n")).not.toContain("tr_p");
    expect(out.join("\n")).not.toContain("tr_f");
  });

  it("draws a QR block per QR payment only with a merchant IBAN", () => {
    const qr = { method: "QR" as const, ...pay, amount: m(12100), vs: null };
    expect(lines(saleCart({ payments: [qr] })).join("\n")).not.toContain("QR Platba");
    const out = lines(saleCart({ payments: [qr] }), settings({ iban: "CZ6508000000192000145399" }));
    const at = out.indexOf(`  ${sp(15)}QR Platba`);
    expect(out.slice(at - 5, at + 2)).toEqual([
      "",
      `  ${sp(10)}█▀▀▀▀▀█ ▀▀▀ █▀▀▀▀▀█`,
      `  ${sp(10)}█ ███ █ █ █ █ ███ █`,
      `  ${sp(10)}█ ▀▀▀ █  ██ █ ▀▀▀ █`,
      `  ${sp(10)}▀▀▀▀▀▀▀ ▀ ▀ ▀▀▀▀▀▀▀`,
      `  ${sp(15)}QR Platba`,
      `  ${sp(15)}VS: NÁVRH`,
    ]);
  });

  it("marks a refund and names its receipt", () => {
    const out = lines(
      saleCart({ transactionType: "REFUND", parentSale: { id: id(3) as SaleId, name: "PRO-1-2026-0007" } }),
    );
    const at = out.indexOf(`  ${sp(13)}*** VRATKA ***`);
    expect(out.slice(at, at + 4)).toEqual([
      `  ${sp(13)}*** VRATKA ***`,
      "",
      `  Doklad č.:${sp(25)}NÁVRH`,
      `  K dokladu:${sp(15)}PRO-1-2026-0007`,
    ]);
  });

  it("writes a refund with the printed slip's signs, labels and VAT rows in its order", () => {
    const qr = { method: "QR" as const, ...pay, amount: m(5600), vs: null };
    const cash = { method: "CASH" as const, ...pay, amount: m(12100) };
    const refund = saleCart({
      transactionType: "REFUND",
      parentSale: { id: id(3) as SaleId, name: "PRO-1-2026-0007" },
      items: [goods(12100), goods(5600, 1, 12, "Chleba"), goods(1000, 1, 0, "Kniha")],
      payments: [cash, qr],
      totalPriceGross: m(18700),
    });
    const out = lines(refund, settings({ iban: "CZ6508000000192000145399" }));
    const text = out.join("\n");
    expect(out).toContain(`  -1x Hrnek${sp(21)}-121.00 Kč`);
    expect(out).toContain(`  -1x Chleba${sp(21)}-56.00 Kč`);
    expect(out).toContain(`  CELKEM:${sp(23)}-187.00 Kč`);
    const at = out.indexOf(`  ---[ UHRADA ]${dash(27)}`);
    expect(out.slice(at + 1, at + 5)).toEqual([`  Hotovost${sp(22)}-121.00 Kč`, "", `  QR Platba${sp(22)}-56.00 Kč`, ""]);
    // The printed slip lists the rates by their text, and asks for no payment of a payout.
    const rows = out.filter((l) => /^ {2}\d+%/.test(l));
    expect(rows).toEqual([
      `  0%${sp(15)} -10.00   0.00   -10.00`,
      `  12%${sp(14)} -50.00  -6.00   -56.00`,
      `  21%${sp(14)}-100.00 -21.00  -121.00`,
    ]);
    expect(text).not.toContain("VS: NÁVRH");
    expect(text).not.toContain("█");
  });

  it("shows a refund that pays nothing back as zero, not minus zero", () => {
    const out = lines(saleCart({ transactionType: "REFUND", items: [], payments: [], totalPriceGross: m(0) }));
    expect(out).toContain(`  CELKEM:${sp(26)}0.00 Kč`);
  });
});

describe("VAT base in whole haléře", () => {
  it.each([
    { gross: 12100, rate: 21, base: 10000 },
    { gross: 5600, rate: 12, base: 5000 },
    { gross: 14, rate: 12, base: 13 }, // exactly 12.5: floating-point division gave 12
    { gross: 1414, rate: 12, base: 1263 },
    { gross: 1, rate: 100, base: 1 },
    { gross: -1, rate: 100, base: -1 },
    { gross: -5600, rate: 12, base: -5000 },
    { gross: -12345, rate: 21, base: -10202 },
  ])("$gross at $rate % has the base $base, as the printer rounds", ({ gross, rate, base }) => {
    expect(vatBase(gross, rate)).toBe(base);
    expect(vatBase(-gross, rate)).toBe(-base);
  });

  it.each([
    { minor: 0, text: "0.00" },
    { minor: -5, text: "-0.05" },
    { minor: 123456, text: "1234.56" },
    { minor: -100, text: "-1.00" },
  ])("$minor haléřů print as $text", ({ minor, text }) => {
    expect(amountText(minor)).toBe(text);
  });
});
