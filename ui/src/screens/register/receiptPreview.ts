// The receipt as the open cart will print it, built on the page before checkout: the same
// layout at the printer's width, with "NÁVRH" where the number, variable symbol and voucher codes
// will stand and fixed block lines in place of each QR code.
import type { Cart } from "../../commands/cart";
import { splitGross, toMinorUnits, type Money } from "../../commands/currency";
import { paymentMethodLabel } from "../../commands/payments";
import type { BankSettings, CompanySettings, PrinterSettings } from "../../commands/settings";

export type PreviewSettings = {
  company: Pick<CompanySettings, "companyName" | "ico" | "dic" | "isVatPayer" | "address">;
  printer: Pick<PrinterSettings, "receiptWidthChars">;
  bank: Pick<BankSettings, "merchantIban">;
};

export type PreviewCart = Pick<Cart, "transactionType" | "parentSale" | "items" | "payments" | "totalPriceGross">;

const MARGIN = "  ";
const DRAFT = "NÁVRH";
export const QR_STAND_IN = [
  "█▀▀▀▀▀█ ▀▀▀ █▀▀▀▀▀█",
  "█ ███ █ █ █ █ ███ █",
  "█ ▀▀▀ █  ██ █ ▀▀▀ █",
  "▀▀▀▀▀▀▀ ▀ ▀ ▀▀▀▀▀▀▀",
];

/** Words laid out greedily within `room`; a word longer than the room stands alone, uncut. */
function wrapWords(text: string, room: number): string[] {
  const lines: string[] = [];
  let current = "";
  for (const word of text.split(" ")) {
    if (current !== "" && current.length + word.length > room) {
      lines.push(current.trimEnd());
      current = "";
    }
    current += `${word} `;
  }
  lines.push(current.trimEnd());
  return lines;
}

export class ReceiptLayout {
  readonly usable: number;
  private readonly lines: string[] = [];

  constructor(width: number) {
    this.usable = Math.max(0, width - 2);
  }

  blank(): void {
    this.lines.push("");
  }

  rule(): void {
    this.lines.push(MARGIN + "-".repeat(this.usable));
  }

  heading(title: string): void {
    const bracketed = `[ ${title} ]`;
    if (this.usable <= bracketed.length) {
      this.rule();
      return;
    }
    const lead = Math.min(3, this.usable - bracketed.length);
    this.lines.push(MARGIN + "-".repeat(lead) + bracketed + "-".repeat(this.usable - bracketed.length - lead));
  }

  columns(label: string, value: string): void {
    if (value.length >= this.usable) {
      this.lines.push(MARGIN + value.slice(0, this.usable));
      return;
    }
    const room = Math.max(0, this.usable - value.length - 1);
    const [first = "", ...rest] = wrapWords(label, room);
    const gap = Math.max(0, this.usable - value.length - first.length);
    this.lines.push(MARGIN + first + " ".repeat(gap) + value);
    for (const line of rest) this.lines.push(MARGIN + line);
  }

  centred(text: string): void {
    for (const line of wrapWords(text, this.usable)) {
      this.lines.push(MARGIN + " ".repeat(Math.max(0, Math.floor((this.usable - line.length) / 2))) + line);
    }
  }

  raw(text: string): void {
    this.lines.push(MARGIN + text);
  }

  text(): string {
    return this.lines.join("\n");
  }
}

const two = (n: number) => String(n).padStart(2, "0");

/** Local time as year-month-day hour:minute:second. */
export function previewDate(at: Date): string {
  return (
    `${at.getFullYear()}-${two(at.getMonth() + 1)}-${two(at.getDate())} ` +
    `${two(at.getHours())}:${two(at.getMinutes())}:${two(at.getSeconds())}`
  );
}

/** Haléře as the printed slip writes them: sign, whole crowns, a point, two digits. */
export function amountText(minor: number): string {
  const abs = Math.abs(minor);
  return `${minor < 0 ? "-" : ""}${Math.floor(abs / 100)}.${String(abs % 100).padStart(2, "0")}`;
}

/** The VAT base of a group's gross in whole haléře, split as the printer splits it. */
export function vatBase(gross: number, rate: number): number {
  return splitGross(gross, rate).base;
}

type VatGroup = { label: string; rate: number; gross: number };

/**
 * The recapitulation's rows. A refund lists them as its printed slip does: grouped by the
 * whole-percent label in text order, zero groups included; a sale's draft runs from the highest
 * rate down and leaves empty groups out.
 */
export function vatRows(items: readonly { rate: number; gross: number }[], refund: boolean): VatGroup[] {
  if (refund) {
    const groups = new Map<string, VatGroup>();
    for (const { rate, gross } of items) {
      const label = `${Math.round(rate)}%`;
      const group = groups.get(label) ?? { label, rate, gross: 0 };
      group.gross += gross;
      groups.set(label, group);
    }
    return [...groups.values()].sort((a, b) => (a.label < b.label ? -1 : a.label > b.label ? 1 : 0));
  }
  const groups = new Map<number, number>();
  for (const { rate, gross } of items) groups.set(rate, (groups.get(rate) ?? 0) + gross);
  return [...groups.entries()]
    .filter(([, gross]) => gross !== 0)
    .sort(([a], [b]) => b - a)
    .map(([rate, gross]) => ({ label: `${Math.round(rate)}%`, rate, gross }));
}

export function buildReceiptPreview(
  cart: PreviewCart,
  settings: PreviewSettings,
  cashierName: string,
  formatMoney: (m: Money) => string,
  now: Date = new Date(),
): string {
  const { company, printer, bank } = settings;
  const out = new ReceiptLayout(printer.receiptWidthChars);
  const refund = cart.transactionType === "REFUND";
  // The refund cart holds what goes back as positive amounts; its slip prints them negative.
  const sign = refund ? -1 : 1;
  const signedMoney = (money: Money) =>
    `${refund && toMinorUnits(money) !== 0 ? "-" : ""}${formatMoney(money)}`;

  out.centred(company.companyName);
  out.blank();
  out.centred(company.address);
  out.blank();
  out.centred(`ICO: ${company.ico}`);
  out.blank();
  if (company.dic) {
    out.centred(`DIC: ${company.dic}`);
    out.blank();
  }
  out.blank();
  if (refund) {
    out.centred("*** VRATKA ***");
    out.blank();
  }
  out.columns("Doklad č.:", DRAFT);
  if (refund && cart.parentSale) out.columns("K dokladu:", cart.parentSale.name);
  out.blank();
  out.columns("Datum:", previewDate(now));
  out.blank();
  out.columns("Obsloužil:", cashierName);
  out.blank();

  out.heading("POLOZKY");
  out.blank();
  const vatItems: { rate: number; gross: number }[] = [];
  let hasVoucher = false;
  for (const item of cart.items) {
    // A single-purpose voucher's VAT is due when it is sold: its own rate, as the printed receipt
    // and the VAT report have it; a multi-purpose voucher counts under 0 % until it is spent.
    const rate = item.itemType === "VOUCHER" && !(item.taxRate > 0) ? 0 : item.taxRate;
    vatItems.push({ rate, gross: sign * toMinorUnits(item.totalPriceGross) });
    if (item.itemType === "VOUCHER") hasVoucher = true;
    out.columns(`${String(sign * item.quantity)}x ${item.name}`, signedMoney(item.totalPriceGross));
    out.blank();
  }

  out.rule();
  out.blank();
  out.columns("CELKEM:", signedMoney(cart.totalPriceGross));
  out.heading("UHRADA");
  for (const payment of cart.payments) {
    if (payment.method === "CARD" && payment.terminalStatus !== "PAID") continue;
    const label = refund && payment.method === "QR" ? "QR Platba" : paymentMethodLabel(payment.method);
    out.columns(label, signedMoney(payment.amount));
    if (payment.method === "CARD") {
      if (payment.message) out.raw(`Karta: ${payment.message}`);
      if (payment.externalId) out.raw(`Transakce: ${payment.externalId}`);
    }
    out.blank();
  }
  out.blank();

  if (company.isVatPayer) {
    out.heading("REKAPITULACE DPH");
    out.blank();
    out.columns("Sazba", `${"Zaklad".padStart(7)} ${"DPH".padStart(6)} ${"Celkem".padStart(8)}`);
    out.blank();
    for (const { label, rate, gross } of vatRows(vatItems, refund)) {
      const base = vatBase(gross, rate);
      const vat = gross - base;
      out.columns(label, `${amountText(base).padStart(7)} ${amountText(vat).padStart(6)} ${amountText(gross).padStart(8)}`);
      out.blank();
    }
  }
  out.rule();
  out.blank();

  // A refund's payout is no payment request: its slip prints no QR code.
  if (bank.merchantIban && !refund) {
    for (const payment of cart.payments) {
      if (payment.method !== "QR") continue;
      out.blank();
      for (const line of QR_STAND_IN) out.centred(line);
      out.centred("QR Platba");
      out.centred(`VS: ${DRAFT}`);
    }
  }

  if (hasVoucher) {
    out.blank();
    out.centred("*** VYDANE POUKAZY ***");
    out.blank();
    out.blank();
    for (const item of cart.items) {
      if (item.itemType !== "VOUCHER") continue;
      for (let unit = 0; unit < item.quantity; unit++) {
        out.columns(item.name, formatMoney(item.unitPriceGross));
        out.blank();
        for (const line of QR_STAND_IN) out.centred(line);
        out.blank();
        out.centred(`KOD: ${DRAFT}`);
        out.blank();
      }
    }
    out.rule();
    out.blank();
  }
  return out.text();
}
