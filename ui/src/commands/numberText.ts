// How the front end reads a number a person typed: an optional minus sign, digits, a decimal
// comma or point, and spaces between groups of three digits (also the no-break spaces that
// Czech number formatting writes, so a copied "1 234,56" reads back). Anything else is no
// number: a field keeps the text and says what is wrong instead of guessing what was meant.

/** The parts of a decimal number as typed; the digits are kept as text so nothing is rounded. */
export type DecimalText = { negative: boolean; whole: string; fraction: string };

const DECIMAL = /^([-\u2212]?)(\d{1,3}(?:[ \u00a0\u202f]\d{3})+|\d+)(?:[.,](\d+))?$/;

export function parseDecimalText(text: string): DecimalText | null {
  const m = DECIMAL.exec(text.trim());
  if (m === null) return null;
  return { negative: m[1] !== "", whole: (m[2] ?? "").replace(/[ \u00a0\u202f]/g, ""), fraction: m[3] ?? "" };
}

/** The number typed, or null when the text is empty or no number. */
export function readDecimal(text: string): number | null {
  const parts = parseDecimalText(text);
  if (parts === null) return null;
  const value = Number(`${parts.whole}.${parts.fraction || "0"}`);
  return parts.negative && value !== 0 ? -value : value;
}

/** What a number field accepts; each broken rule has its own message under the field. */
export type NumberRule = {
  /** The message for an empty field; without it an empty field is no number and no error. */
  required?: string;
  /** The message for text that is no number. */
  invalid: string;
  min?: { value: number; message: string };
  max?: { value: number; message: string };
  integer?: string;
  decimals?: { places: number; message: string };
};

export type NumberReading = { value: number | null; error: string | null };

export function readNumberField(text: string, rule: NumberRule): NumberReading {
  if (text.trim() === "") return { value: null, error: rule.required ?? null };
  const parts = parseDecimalText(text);
  const value = readDecimal(text);
  if (parts === null || value === null || !Number.isFinite(value)) return { value: null, error: rule.invalid };
  if (rule.min && value < rule.min.value) return { value: null, error: rule.min.message };
  if (rule.integer !== undefined && !Number.isInteger(value)) return { value: null, error: rule.integer };
  // "1.500" is refused where two places are allowed rather than read as one and a half: in
  // some hands the point groups thousands.
  if (rule.decimals && parts.fraction.length > rule.decimals.places) return { value: null, error: rule.decimals.message };
  if (rule.max && value > rule.max.value) return { value: null, error: rule.max.message };
  return { value, error: null };
}

/** The message of a field's rule, or undefined when the text is accepted (for form validation). */
export function numberFieldError(text: string, rule: NumberRule): string | undefined {
  return readNumberField(text, rule).error ?? undefined;
}
