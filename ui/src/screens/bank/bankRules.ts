// Pure rules of the bank screens: the movement list's default range, the status a movement takes
// when its ignore mark is taken back, the status labels, and the texts of a finished import or
// download.

import { assertNever } from "../../commands/assert";
import type { BankMatchStatus, BankSyncResult, BankTransaction } from "../../commands/bank";
import { toMinorUnits, type Money } from "../../commands/currency";
import type { CzechForms, Formatter } from "../../shell/formatters";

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
export function canBeMatched(movement: {
  amount: Money;
  matchStatus: BankMatchStatus;
  isOwnAccount: boolean;
  reversedBy: string | null;
}): boolean {
  if (!movement.isOwnAccount || toMinorUnits(movement.amount) <= 0 || movement.reversedBy !== null) return false;
  return movement.matchStatus === "UNMATCHED" || movement.matchStatus === "PARTIALLY_MATCHED";
}

/**
 * The status a movement shows, the same rule the search's status filter applies. A movement is
 * wholly matched once its money went to a QR payment; when that payment is settled only in
 * part, it shows as partly matched, as the sale does. A movement of another account waits for
 * nothing the shop could match, so it is no movement to match. A reversal and the credit it took
 * back show as such, whatever they had settled.
 */
export function shownStatus(
  movement: Pick<BankTransaction, "isOwnAccount" | "matchStatus" | "matches" | "reverses" | "reversedBy">,
): BankMatchStatus | "OTHER_ACCOUNT" | "REVERSAL" | "REVERSED" {
  // Money the bank took back, and the credit it took back: neither settles anything any more.
  if (movement.reverses !== null) return "REVERSAL";
  if (movement.reversedBy !== null) return "REVERSED";
  if (!movement.isOwnAccount && movement.matchStatus === "UNMATCHED") return "OTHER_ACCOUNT";
  if (movement.matchStatus === "MATCHED" && movement.matches.some((m) => m.paymentStatus === "PARTIALLY_MATCHED")) {
    return "PARTIALLY_MATCHED";
  }
  return movement.matchStatus;
}

/** The badge of a movement in the list. */
export function movementBadge(movement: BankTransaction): { label: string; color: string } {
  const shown = shownStatus(movement);
  if (shown === "OTHER_ACCOUNT") return { label: "Jiný účet", color: "grape" };
  if (shown === "REVERSAL") return { label: "Storno", color: "red" };
  if (shown === "REVERSED") return { label: "Stornováno", color: "red" };
  // Its own money is wholly matched: what is partial is the payment it went to.
  if (shown === "PARTIALLY_MATCHED" && movement.matchStatus === "MATCHED") {
    return { label: "Částečně spárováno", color: "blue" };
  }
  return statusBadge(shown);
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

// Czech makes the word and the participle before it agree with the count: "naimportována
// 1 nová transakce", "naimportovány 3 nové transakce", "naimportováno 5 nových transakcí".
const NEW_MOVEMENTS: CzechForms = { one: "nová transakce", few: "nové transakce", other: "nových transakcí" };
const PAYMENTS: CzechForms = { one: "platba", few: "platby", other: "plateb" };
const IMPORTED: CzechForms = { one: "naimportována", few: "naimportovány", other: "naimportováno" };
const DOWNLOADED: CzechForms = { one: "Stažena", few: "Staženy", other: "Staženo" };
const MATCHED: CzechForms = { one: "spárována", few: "spárovány", other: "spárováno" };

type Counts = Pick<Formatter, "count" | "plural">;

function settledText(fmt: Counts, r: BankSyncResult): string {
  return `automaticky ${fmt.plural(r.matchedCount, MATCHED)} ${fmt.count(r.matchedCount, PAYMENTS)}.`;
}

export function importResultText(fmt: Counts, r: BankSyncResult): string {
  const stored = `${fmt.plural(r.insertedCount, IMPORTED)} ${fmt.count(r.insertedCount, NEW_MOVEMENTS)}`;
  return `Úspěšně ${stored} a ${settledText(fmt, r)}`;
}

export function syncResultText(fmt: Counts, r: BankSyncResult): string {
  const stored = `${fmt.plural(r.insertedCount, DOWNLOADED)} ${fmt.count(r.insertedCount, NEW_MOVEMENTS)}`;
  return `Synchronizace úspěšná. ${stored} a ${settledText(fmt, r)}`;
}

/** What the person is told when the ignore mark could not be set or taken back. */
export function ignoreFailureText(isIgnored: boolean, message: string): string {
  return isIgnored
    ? `Pohyb se nepodařilo označit jako ignorovaný: ${message}`
    : `Pohyb se nepodařilo obnovit mezi nespárované: ${message}`;
}
