import { toDecimalNumber, type Money } from "../commands/currency";

export type DateInput = Date | string | number;

export type Formatter = {
  date: (value: DateInput) => string;
  dateTime: (value: DateInput) => string;
  dateTimeShort: (value: DateInput) => string;
  time: (value: DateInput) => string;
  timeShort: (value: DateInput) => string;
  percent: (fraction: number) => string;
  money: (value: Money) => string;
  /** A decimal number such as a VAT rate, with the locale's separator: 12.5 shows as "12,5". */
  decimal: (value: number) => string;
  /** The separator a form fills into a number field it offers for editing. */
  decimalSeparator: "," | ".";
  /** A file size in binary steps with two decimals: 598016 shows as "584,00 kB". */
  size: (bytes: number) => string;
  /** The form of a Czech word or phrase that goes with a count: 1 záloha, 3 zálohy, 5 záloh. */
  plural: (count: number, forms: CzechForms) => string;
  /** A count and its word: count(3, ZALOHA) is "3 zálohy". */
  count: (count: number, forms: CzechForms) => string;
};

/** The three forms Czech gives a word after a whole count: 1, 2 to 4, and 0 or 5 and more. */
export type CzechForms = { one: string; few: string; other: string };

// The page's texts are Czech whatever the number format, so their words follow Czech rules.
const CZECH_PLURALS = new Intl.PluralRules("cs");

export function czechForm(count: number, forms: CzechForms): string {
  const rule = CZECH_PLURALS.select(count);
  return rule === "one" ? forms.one : rule === "few" ? forms.few : forms.other;
}

const SIZE_UNITS = ["B", "kB", "MB", "GB"] as const;

export const DEFAULT_LOCALE = "cs-CZ";

/** The first preferred language that is a valid tag, else Czech. */
export function resolveLocale(preferred: readonly (string | undefined | null)[]): string {
  const tag = preferred.find((t) => typeof t === "string" && t.length > 0);
  if (!tag) return DEFAULT_LOCALE;
  try {
    return new Intl.Locale(tag).baseName;
  } catch {
    return DEFAULT_LOCALE;
  }
}

export function baseLanguage(locale: string): string {
  return (locale.split("-")[0] ?? "cs").toLowerCase();
}

// The number fields read a comma or a point; a locale writing neither gets the comma.
function decimalSeparatorOf(locale: string): "," | "." {
  const part = new Intl.NumberFormat(locale).formatToParts(1.5).find((p) => p.type === "decimal");
  return part?.value === "." ? "." : ",";
}

export function makeFormatter(locale: string): Formatter {
  const dt = (options: Intl.DateTimeFormatOptions) => {
    const f = new Intl.DateTimeFormat(locale, options);
    return (value: DateInput) => f.format(value instanceof Date ? value : new Date(value));
  };
  const percent = new Intl.NumberFormat(locale, { style: "percent", maximumFractionDigits: 2 });
  const decimal = new Intl.NumberFormat(locale, { maximumFractionDigits: 2 });
  const sizeNumber = new Intl.NumberFormat(locale, { minimumFractionDigits: 2, maximumFractionDigits: 2 });
  const whole = new Intl.NumberFormat(locale, { maximumFractionDigits: 0 });
  const currencies = new Map<string, Intl.NumberFormat>();
  return {
    date: dt({ dateStyle: "medium" }),
    dateTime: dt({ dateStyle: "medium", timeStyle: "medium" }),
    dateTimeShort: dt({ dateStyle: "medium", timeStyle: "short" }),
    time: dt({ timeStyle: "medium" }),
    timeShort: dt({ timeStyle: "short" }),
    percent: (fraction) => percent.format(fraction),
    money: (money) => {
      const { value, currency } = toDecimalNumber(money);
      let f = currencies.get(currency);
      if (!f) {
        f = new Intl.NumberFormat(locale, { style: "currency", currency });
        currencies.set(currency, f);
      }
      // A refund's zero comes out of the arithmetic as -0, which Intl writes "-0,00 Kč".
      return f.format(value === 0 ? 0 : value);
    },
    decimal: (value) => decimal.format(value),
    decimalSeparator: decimalSeparatorOf(locale),
    size: (bytes) => {
      if (!Number.isFinite(bytes) || bytes <= 0) return "0 B";
      // Sizes past the last unit stay in gigabytes.
      const i = Math.min(SIZE_UNITS.length - 1, Math.max(0, Math.floor(Math.log(bytes) / Math.log(1024))));
      return `${sizeNumber.format(bytes / 1024 ** i)} ${SIZE_UNITS[i]}`;
    },
    plural: czechForm,
    count: (count, forms) => `${whole.format(count)} ${czechForm(count, forms)}`,
  };
}
