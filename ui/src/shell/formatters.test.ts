import { describe, expect, it } from "vitest";
import { moneyFromMinorUnits } from "../commands/currency";
import { baseLanguage, makeFormatter, resolveLocale } from "./formatters";

const nbsp = (s: string) => s.replace(/[\u00a0\u202f]/g, " ");

describe("locale", () => {
  it.each([
    { preferred: ["cs-CZ"], locale: "cs-CZ" },
    { preferred: ["de-DE", "en"], locale: "de-DE" },
    { preferred: [undefined, "sk"], locale: "sk" },
    { preferred: ["not a tag!"], locale: "cs-CZ" },
    { preferred: [], locale: "cs-CZ" },
  ])("$preferred gives $locale", ({ preferred, locale }) => {
    expect(resolveLocale(preferred)).toBe(locale);
  });

  it.each([
    { locale: "cs-CZ", base: "cs" },
    { locale: "EN-us", base: "en" },
  ])("base language of $locale is $base", ({ locale, base }) => {
    expect(baseLanguage(locale)).toBe(base);
  });
});

describe("Czech formats", () => {
  const f = makeFormatter("cs-CZ");
  it.each([
    { minor: 123450, text: "1 234,50 Kč" },
    { minor: -5000, text: "-50,00 Kč" },
    { minor: 0, text: "0,00 Kč" },
    { minor: -0, text: "0,00 Kč" },
  ])("$minor haléřů shows as $text", ({ minor, text }) => {
    expect(nbsp(f.money(moneyFromMinorUnits(minor)))).toBe(text);
  });

  it("shows percentages of a fraction and dates in Czech", () => {
    expect(nbsp(f.percent(0.21))).toBe("21 %");
    expect(nbsp(f.percent(0.125))).toBe("12,5 %");
    const d = new Date(2026, 2, 29, 14, 5, 9);
    expect(nbsp(f.date(d))).toBe("29. 3. 2026");
    expect(nbsp(f.dateTime(d))).toBe("29. 3. 2026 14:05:09");
    expect(f.timeShort(d)).toBe("14:05");
  });
});

describe("sizes and counts", () => {
  const f = makeFormatter("cs-CZ");
  it.each([
    [0, "0 B"],
    [1, "1,00 B"],
    [1000, "1 000,00 B"],
    [1024, "1,00 kB"],
    [1536, "1,50 kB"],
    [598_016, "584,00 kB"],
    [1_048_576, "1,00 MB"],
    [5 * 1024 ** 3, "5,00 GB"],
    [3 * 1024 ** 4, "3 072,00 GB"],
  ])("%d bytes show as %s", (bytes, text) => {
    expect(nbsp(f.size(bytes))).toBe(text);
  });

  const BACKUPS = { one: "záloha", few: "zálohy", other: "záloh" };
  it.each([
    [0, "0 záloh"],
    [1, "1 záloha"],
    [2, "2 zálohy"],
    [4, "4 zálohy"],
    [5, "5 záloh"],
    [12, "12 záloh"],
    [22, "22 záloh"],
    [30, "30 záloh"],
    [1234, "1 234 záloh"],
  ])("%d takes the Czech form %s", (n, text) => {
    expect(nbsp(f.count(n, BACKUPS))).toBe(text);
  });
});

describe("decimal numbers", () => {
  it.each([
    { locale: "cs-CZ", value: 12.5, text: "12,5", separator: "," },
    { locale: "cs-CZ", value: 21, text: "21", separator: "," },
    { locale: "cs-CZ", value: 0.25, text: "0,25", separator: "," },
    { locale: "de-DE", value: 12.5, text: "12,5", separator: "," },
    { locale: "en-US", value: 12.5, text: "12.5", separator: "." },
  ])("$value shows as $text in $locale", ({ locale, value, text, separator }) => {
    const f = makeFormatter(locale);
    expect(f.decimal(value)).toBe(text);
    expect(f.decimalSeparator).toBe(separator);
  });
});

