// Pure rules of the voucher screens: status labels, which actions a voucher offers, and the
// instant an extension sends.
import { z } from "zod";
import { assertNever } from "../../commands/assert";
import { toMinorUnits, type Money } from "../../commands/currency";
import { VoucherStatusSchema } from "../../commands/vouchers";
import { dayEnd, type DayValue } from "../../components/dayRange";

export type VoucherStatus = z.infer<typeof VoucherStatusSchema>;

export function voucherStatusBadge(status: VoucherStatus): { label: string; color: string } {
  switch (status) {
    case "ACTIVE":
      return { label: "Aktivní", color: "green" };
    case "CANCELED":
      return { label: "Zrušen", color: "red" };
    case "REDEEMED":
      return { label: "Uplatněn", color: "blue" };
    case "EXPIRED":
      return { label: "Vypršel", color: "gray" };
    default:
      return assertNever(status);
  }
}

export const STATUS_CHOICES: { value: VoucherStatus; label: string }[] = (
  ["ACTIVE", "REDEEMED", "CANCELED", "EXPIRED"] as const
).map((value) => ({ value, label: voucherStatusBadge(value).label }));

/** An active or lapsed voucher can be extended; only an active one expired by hand. */
export function voucherActions(status: VoucherStatus): { extend: boolean; expire: boolean } {
  return { extend: status === "ACTIVE" || status === "EXPIRED", expire: status === "ACTIVE" };
}

export function remainingValueColor(amount: Money): "violet" | "gray" {
  return toMinorUnits(amount) > 0 ? "violet" : "gray";
}

/**
 * The expiry an extension sends: the last millisecond of the chosen local day, so the voucher
 * serves the whole of that day (its midnight would end it as the day begins). No day is no limit.
 */
export function extensionExpiry(day: DayValue): Date | null {
  const end = dayEnd(day);
  return end === null ? null : new Date(end);
}

const pad = (n: number) => String(n).padStart(2, "0");

/** A moment's local calendar day in the pickers' "YYYY-MM-DD" form. */
export function localDayText(at: Date): string {
  return `${at.getFullYear()}-${pad(at.getMonth() + 1)}-${pad(at.getDate())}`;
}

/** The extension picker starts on the day the voucher now expires, empty when it has no limit. */
export function extensionPickerStart(expiresAt: Date | null): string | null {
  return expiresAt === null ? null : localDayText(expiresAt);
}
