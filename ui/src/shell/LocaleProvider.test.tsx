// @vitest-environment happy-dom
// The formats the screens get from the provider, in a web view that reports another language.
import { renderHook } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { moneyFromMinorUnits } from "../commands/currency";
import { FormatterProvider, LocaleProvider, useFormatter, useLocale } from "./LocaleProvider";

const nbsp = (s: string) => s.replace(/[\u00a0\u202f]/g, " ");

function reportLanguage(tag: string) {
  Object.defineProperty(navigator, "languages", { configurable: true, get: () => [tag] });
  Object.defineProperty(navigator, "language", { configurable: true, get: () => tag });
}

afterEach(() => {
  delete (navigator as unknown as Record<string, unknown>).languages;
  delete (navigator as unknown as Record<string, unknown>).language;
});

const wrapper = ({ children }: { children: ReactNode }) => (
  <LocaleProvider>
    <FormatterProvider>{children}</FormatterProvider>
  </LocaleProvider>
);

describe("the page's formats", () => {
  it.each(["en-US", "C", "de-DE"])("are Czech when the web view reports %s", (tag) => {
    reportLanguage(tag);
    const { result } = renderHook(() => ({ fmt: useFormatter(), locale: useLocale().locale }), { wrapper });
    const { fmt, locale } = result.current;
    expect(locale).toBe("cs-CZ");
    expect(nbsp(fmt.money(moneyFromMinorUnits(123450)))).toBe("1 234,50 Kč");
    expect(nbsp(fmt.date(new Date(2026, 11, 16, 9, 5)))).toBe("16. 12. 2026");
    expect(nbsp(fmt.percent(0.12))).toBe("12 %");
    expect(fmt.decimal(12.5)).toBe("12,5");
    expect(fmt.decimalSeparator).toBe(",");
  });
});
