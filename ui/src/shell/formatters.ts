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
};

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
  };
}
