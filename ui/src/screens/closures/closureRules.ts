// Pure rules of the shift screen: which period a new shift is booked to, how the typed amounts
// are read, and what a cash movement sends.
import { readAmount, toMinorUnits, type Money } from "../../commands/currency";
import type { XReportSummary } from "../../commands/closures";
import type { FiscalPeriod } from "../../commands/fiscalPeriods";

export const INVALID_AMOUNT = "Zadejte platnou částku";
export const NOTE_REQUIRED = "Poznámka je povinná";

export type AmountResult = { money: Money; error: null } | { money: null; error: string };

/**
 * The period a new shift opened at `now` is booked to: the open period that holds that moment
 * (its first and last instant included), so a period prepared in advance does not take
 * today's documents; only when none holds it, the first open one of the list (newest start
 * first).
 */
export function periodForNewShift(periods: readonly FiscalPeriod[], now: Date): FiscalPeriod | null {
  const open = periods.filter((p) => p.status === "OPEN");
  const at = now.getTime();
  return open.find((p) => p.startDate.getTime() <= at && at <= p.endDate.getTime()) ?? open[0] ?? null;
}

/** A date as the Czech write it, in local time: "31. 12. 2026". */
function czechDate(d: Date): string {
  return `${d.getDate()}. ${d.getMonth() + 1}. ${d.getFullYear()}`;
}

/**
 * What the open form says when the period a new shift would be booked to does not hold `now`
 * (no open period holds it, so the list's fallback was taken): every document of the shift
 * would carry that period's code. None when the period holds `now`.
 */
export function periodNotice(period: FiscalPeriod | null, now: Date): string | null {
  if (!period) return null;
  const at = now.getTime();
  if (at > period.endDate.getTime())
    return `Období ${period.name} skončilo ${czechDate(period.endDate)} – založte nové účetní období`;
  if (at < period.startDate.getTime())
    return `Období ${period.name} začíná až ${czechDate(period.startDate)} – založte účetní období, které platí dnes`;
  return null;
}

/**
 * A cash amount of the open or close form. Both need it typed (an empty drawer is typed as 0): a
 * shift opened or closed with a false zero stays so, and a stray Enter must not make one.
 */
export function readShiftAmount(text: string): AmountResult {
  if (text.trim() === "") return { money: null, error: INVALID_AMOUNT };
  const reading = readAmount(text);
  if (!reading.ok || toMinorUnits(reading.money) < 0) return { money: null, error: INVALID_AMOUNT };
  return { money: reading.money, error: null };
}

export type MovementFormValues = { amount: string; note: string };
export type MovementErrors = Partial<Record<keyof MovementFormValues, string>>;

/** The movement as sent, or the messages shown under its fields. */
export function readMovement(
  v: MovementFormValues,
): { ok: true; amount: Money; note: string } | { ok: false; errors: MovementErrors } {
  const errors: MovementErrors = {};
  const reading = readAmount(v.amount);
  const amountOk = reading.ok && toMinorUnits(reading.money) >= 1;
  if (!amountOk) errors.amount = INVALID_AMOUNT;
  const note = v.note.trim();
  if (note === "") errors.note = NOTE_REQUIRED;
  if (!reading.ok || !amountOk || note === "") return { ok: false, errors };
  return { ok: true, amount: reading.money, note };
}

/** The takings by method that the X and Z figures list; prepaid credit is not among them. */
export function takingsByMethod(m: XReportSummary["paymentsByMethod"]): [label: string, amount: Money][] {
  return [
    ["Hotově:", m.CASH],
    ["Kartou:", m.CARD],
    ["QR kód:", m.QR],
    ["Poukaz:", m.VOUCHER],
  ];
}
