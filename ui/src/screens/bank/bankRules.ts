// Pure rules of the bank screens: the movement list's default range, the status a movement takes
// when its ignore mark is taken back, the status labels, and the texts of a finished import or
// download.

import { assertNever } from "../../commands/assert";
import type { BankMatchStatus, BankSyncResult, BankTransaction } from "../../commands/bank";
import { toMinorUnits, type Money } from "../../commands/currency";

const pad = (n: number) => String(n).padStart(2, "0");

/** A local calendar day as the pickers hold it, "YYYY-MM-DD". */
export function localDayText(d: Date): string {
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

/**
 * The same calendar day one month back through today. A day the earlier month lacks rolls over
 * into the next one, as the calendar's own month arithmetic does (31 March gives 3 March).
 */
export function defaultMovementRange(now: Date): [string, string] {
  const from = new Date(now.getFullYear(), now.getMonth(), now.getDate());
  from.setMonth(from.getMonth() - 1);
  return [localDayText(from), localDayText(now)];
}

/**
 * Taken back from the ignored ones, a movement shows what its matches settle of it, as the back
 * end sets it. Settling is a rule for incoming money: an outgoing movement (a negative amount)
 * is never matched, so it goes back to unmatched.
 */
export function statusAfterRestore(amount: Money, matchedAmount: Money): BankMatchStatus {
  const whole = toMinorUnits(amount);
  const matched = toMinorUnits(matchedAmount);
  if (whole < 0) return "UNMATCHED";
  if (matched >= whole) return "MATCHED";
  if (matched > 0) return "PARTIALLY_MATCHED";
  return "UNMATCHED";
}

/**
 * Only incoming money on the shop's own account can settle a QR payment, so only such a movement
 * is offered for matching.
 */
export function canBeMatched(movement: { amount: Money; matchStatus: BankMatchStatus; isOwnAccount: boolean }): boolean {
  if (!movement.isOwnAccount || toMinorUnits(movement.amount) <= 0) return false;
  return movement.matchStatus === "UNMATCHED" || movement.matchStatus === "PARTIALLY_MATCHED";
}

/**
 * The badge of a movement in the list. A movement is wholly matched once its money went to a QR
 * payment; when that payment is settled only in part, the badge says so, as the sale does. A
 * movement of another account waits for nothing the shop could match.
 */
export function movementBadge(movement: BankTransaction): { label: string; color: string } {
  if (!movement.isOwnAccount && movement.matchStatus === "UNMATCHED") return { label: "Jiný účet", color: "grape" };
  if (movement.matchStatus === "MATCHED" && movement.matches.some((m) => m.paymentStatus === "PARTIALLY_MATCHED")) {
    return { label: "Částečně spárováno", color: "blue" };
  }
  return statusBadge(movement.matchStatus);
}

export function statusBadge(status: BankMatchStatus): { label: string; color: string } {
  switch (status) {
    case "UNMATCHED":
      return { label: "Ke spárování", color: "orange" };
    case "PARTIALLY_MATCHED":
      return { label: "Částečně", color: "blue" };
    case "MATCHED":
      return { label: "Spárováno", color: "green" };
    case "IGNORED":
      return { label: "Ignorováno", color: "gray" };
    default:
      return assertNever(status);
  }
}

export const STATUS_OPTIONS: { value: BankMatchStatus; label: string }[] = [
  { value: "UNMATCHED", label: "Ke spárování" },
  { value: "PARTIALLY_MATCHED", label: "Částečně spárováno" },
  { value: "MATCHED", label: "Spárováno" },
  { value: "IGNORED", label: "Ignorováno" },
];

export function importResultText(r: BankSyncResult): string {
  return `Úspěšně naimportováno ${r.insertedCount} nových transakcí a automaticky spárováno ${r.matchedCount} plateb.`;
}

export function syncResultText(r: BankSyncResult): string {
  return `Synchronizace úspěšná. Staženo ${r.insertedCount} nových transakcí a automaticky spárováno ${r.matchedCount} plateb.`;
}

/** What the person is told when the ignore mark could not be set or taken back. */
export function ignoreFailureText(isIgnored: boolean, message: string): string {
  return isIgnored
    ? `Pohyb se nepodařilo označit jako ignorovaný: ${message}`
    : `Pohyb se nepodařilo obnovit mezi nespárované: ${message}`;
}
