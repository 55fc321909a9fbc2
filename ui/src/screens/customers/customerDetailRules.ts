// Pure rules of the customer detail: how credit movements and notes are marked, and when a note
// edit is worth sending.
import { assertNever } from "../../commands/assert";
import { toMinorUnits, type Money } from "../../commands/currency";
import type { CreditTxType, NoteSeverity } from "../../commands/customer";

/** A credit movement's amount: what came in is green with its sign, anything else red. */
export function creditAmountLook(amount: Money): { color: "green" | "red"; sign: "+" | "" } {
  return toMinorUnits(amount) > 0 ? { color: "green", sign: "+" } : { color: "red", sign: "" };
}

export function creditTxBadge(type: CreditTxType): { label: string; color: string } {
  switch (type) {
    case "TOP_UP":
      return { label: "Dobití / Bonus", color: "green" };
    case "REDEEM":
      return { label: "Útrata", color: "orange" };
    case "REFUND_CREDIT":
      return { label: "Vratka z nákupu", color: "blue" };
    case "CANCELED":
      return { label: "Storno rezervace", color: "gray" };
    default:
      return assertNever(type);
  }
}

export function noteSeverityColor(severity: NoteSeverity): "blue" | "orange" | "red" {
  switch (severity) {
    case "info":
      return "blue";
    case "warning":
      return "orange";
    case "critical":
      return "red";
    default:
      return assertNever(severity);
  }
}

export const SEVERITY_CHOICES: { value: NoteSeverity; label: string }[] = [
  { value: "info", label: "Informace" },
  { value: "warning", label: "Varování" },
  { value: "critical", label: "Kritické" },
];

type NoteTimes = { createdAt: Date; updatedAt: Date };

/** The suffix of a note's line: marked once it was changed after its first writing. */
export function noteEditedSuffix(note: NoteTimes): string {
  return note.updatedAt.getTime() === note.createdAt.getTime() ? "" : " (upraveno)";
}

export type NoteFormValues = { content: string; severity: NoteSeverity };

export const EMPTY_NOTE: NoteFormValues = { content: "", severity: "info" };

export function validateNote(v: NoteFormValues): Partial<Record<keyof NoteFormValues, string>> {
  return v.content.trim() === "" ? { content: "Zadejte text poznámky" } : {};
}

/** An edit that changes neither text nor severity sends nothing. */
export function noteChanged(note: NoteFormValues, values: NoteFormValues): boolean {
  return note.content !== values.content || note.severity !== values.severity;
}
