// Pure rules of the fiscal-period, legal-document and VAT-rate forms: their starting values, the
// checks run on submit and the data each form sends. Text fields are checked in the trimmed
// form in which they are saved, so a name of spaces never reaches the back end.

import { numberFieldError, readNumberField, type NumberRule } from "../../commands/numberText";

export type FormErrors<K extends string> = Partial<Record<K, string>>;

// ---- fiscal periods ---------------------------------------------------------------------------

/** Form values; the dates are the picked calendar days as "YYYY-MM-DD" text, null when none. */
export type PeriodFormValues = { code: string; name: string; startDate: string | null; endDate: string | null };

/** Next calendar year, 1 January to 31 December. */
export function initialPeriodValues(now: Date): PeriodFormValues {
  const year = now.getFullYear() + 1;
  return { code: "", name: "", startDate: `${year}-01-01`, endDate: `${year}-12-31` };
}

const DAY = /^(\d{4})-(\d{2})-(\d{2})$/;

/** The picked day as a local date, or null when the text is no real calendar day. */
function localDay(day: string): Date | null {
  const m = DAY.exec(day.slice(0, 10));
  if (m === null) return null;
  const [y, mo, d] = [Number(m[1]), Number(m[2]) - 1, Number(m[3])];
  const date = new Date(y, mo, d, 0, 0, 0, 0);
  if (date.getFullYear() !== y || date.getMonth() !== mo || date.getDate() !== d) return null;
  return date;
}

/** A period starts at local midnight of its first day. */
export function periodStart(day: string): Date | null {
  return localDay(day);
}

/** A period ends at the last millisecond of its last day in local time, so that day belongs to it. */
export function periodEnd(day: string): Date | null {
  const date = localDay(day);
  if (date === null) return null;
  date.setHours(23, 59, 59, 999);
  return date;
}

export function validatePeriod(v: PeriodFormValues): FormErrors<keyof PeriodFormValues> {
  const errors: FormErrors<keyof PeriodFormValues> = {};
  if (v.code.trim() === "") errors.code = "Značka je povinná";
  if (v.name.trim() === "") errors.name = "Název je povinný";
  if (v.startDate === null || v.startDate === "") errors.startDate = "Vyberte datum začátku";
  else if (periodStart(v.startDate) === null) errors.startDate = "Zadejte platné datum";
  if (v.endDate === null || v.endDate === "" || periodEnd(v.endDate) === null) errors.endDate = "Zadejte platné datum";
  return errors;
}

export function periodToSend(v: PeriodFormValues): { code: string; name: string; startDate: Date; endDate: Date } {
  const startDate = periodStart(v.startDate ?? "");
  const endDate = periodEnd(v.endDate ?? "");
  if (startDate === null || endDate === null) throw new Error("Zadejte platné datum");
  return { code: v.code.trim(), name: v.name.trim(), startDate, endDate };
}

/** Newest start first, whatever order the back end answered in. */
export function sortPeriods<T extends { startDate: Date }>(periods: readonly T[]): T[] {
  return [...periods].sort((a, b) => b.startDate.getTime() - a.startDate.getTime());
}

// ---- legal documents --------------------------------------------------------------------------

export type DocumentFormValues = { name: string; retentionDays: string; isDefault: boolean };

export function initialDocumentValues(doc?: { name: string; retentionDays: number; isDefault: boolean }): DocumentFormValues {
  return doc
    ? { name: doc.name, retentionDays: String(doc.retentionDays), isDefault: doc.isDefault }
    : { name: "", retentionDays: "365", isDefault: false };
}

export const DAYS = { one: "den", few: "dny", other: "dnů" };

// A consent is deleted that many days after it was given: a negative or fractional count is
// refused, never rounded into one that deletes at once.
export const RETENTION_RULE: NumberRule = {
  required: "Počet dnů musí být nezáporný.",
  invalid: "Počet dnů musí být číslo.",
  min: { value: 0, message: "Počet dnů musí být nezáporný." },
  integer: "Zadejte celý počet dnů.",
};

export function validateDocument(v: DocumentFormValues): FormErrors<keyof DocumentFormValues> {
  const errors: FormErrors<keyof DocumentFormValues> = {};
  if (v.name.trim() === "") errors.name = "Název je povinný.";
  const days = numberFieldError(v.retentionDays, RETENTION_RULE);
  if (days) errors.retentionDays = days;
  return errors;
}

/** Call only after validateDocument found nothing. */
export function documentToSend(v: DocumentFormValues): { name: string; retentionDays: number; isDefault: boolean } {
  return { name: v.name.trim(), retentionDays: acceptedNumber(v.retentionDays, RETENTION_RULE), isDefault: v.isDefault };
}

// ---- VAT rates --------------------------------------------------------------------------------

export type TaxFormValues = { name: string; rate: string };

export const INITIAL_TAX_VALUES: TaxFormValues = { name: "", rate: "21" };

export function initialTaxValues(tax: { name: string; rate: number } | null, decimalSeparator: "," | "." = ","): TaxFormValues {
  return tax ? { name: tax.name, rate: String(tax.rate).replace(".", decimalSeparator) } : INITIAL_TAX_VALUES;
}

export const TAX_RATE_RULE: NumberRule = {
  required: "Zadejte výši sazby (%)",
  invalid: "Zadejte výši sazby (%)",
  min: { value: 0, message: "Sazba nesmí být záporná" },
  decimals: { places: 2, message: "Sazba může mít nejvýše dvě desetinná místa" },
  // A rate above 100 % is a typing slip (500 for 5,00) that would print on every receipt; the
  // back end refuses it with the same words.
  max: { value: 100, message: "Sazba DPH nesmí být vyšší než 100 %." },
};

export function validateTax(v: TaxFormValues): FormErrors<keyof TaxFormValues> {
  const errors: FormErrors<keyof TaxFormValues> = {};
  if (v.name.trim() === "") errors.name = "Zadejte název sazby";
  const rate = numberFieldError(v.rate, TAX_RATE_RULE);
  if (rate) errors.rate = rate;
  return errors;
}

export const RATE_CHANGE_WARNING =
  "Nová výše sazby platí od uložení pro všechny produkty a položky, které tuto sazbu používají: prodávají se pak za ni. " +
  "Vydané účtenky a poukazy si ponechají původní sazbu a vratky z nich proběhnou za původní sazbu. " +
  "Má-li původní sazba platit dál, vytvořte raději novou sazbu a převeďte na ni produkty.";

/** Whether the typed value changes a stored rate's value (a rate being created changes none). */
export function changesRateValue(tax: { rate: number } | null, v: TaxFormValues): boolean {
  if (!tax) return false;
  const reading = readNumberField(v.rate, TAX_RATE_RULE);
  return reading.error === null && reading.value !== null && reading.value !== tax.rate;
}

/** Call only after validateTax found nothing. */
export function taxToSend(v: TaxFormValues): { name: string; rate: number } {
  return { name: v.name.trim(), rate: acceptedNumber(v.rate, TAX_RATE_RULE) };
}

// Data is built only from values the checks accepted; anything else is the caller's fault.
function acceptedNumber(text: string, rule: NumberRule): number {
  const reading = readNumberField(text, rule);
  if (reading.error !== null || reading.value === null) throw new Error(reading.error ?? rule.invalid);
  return reading.value;
}
