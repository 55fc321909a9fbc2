import dayjs from "dayjs";
import "dayjs/locale/cs";
import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import { baseLanguage, DEFAULT_LOCALE, makeFormatter, resolveLocale, type Formatter } from "./formatters";

type LocaleContextValue = { locale: string; setLocale: (tag: string | Intl.Locale) => void };

const LocaleContext = createContext<LocaleContextValue | null>(null);
const FormatterContext = createContext<Formatter | null>(null);

// The page is Czech whatever the desktop says: a fresh install started with LANG=cs_CZ.UTF-8 but
// without that locale generated makes the web view report en-US, and C.UTF-8 reports "C".
export function initialLocale(): string {
  return DEFAULT_LOCALE;
}

// Czech texts of the date library are part of the page; English is the library's own; every
// other language falls back to English.
function applyDateLanguage(locale: string): void {
  dayjs.locale(baseLanguage(locale) === "cs" ? "cs" : "en");
}

export function LocaleProvider({ children }: { children: ReactNode }) {
  const [locale, setLocaleState] = useState(initialLocale);
  const setLocale = useCallback((tag: string | Intl.Locale) => {
    const next = resolveLocale([typeof tag === "string" ? tag : tag.baseName]);
    setLocaleState((current) => (current === next ? current : next));
  }, []);
  useEffect(() => applyDateLanguage(locale), [locale]);
  applyDateLanguage(locale);
  const value = useMemo(() => ({ locale, setLocale }), [locale, setLocale]);
  return <LocaleContext.Provider value={value}>{children}</LocaleContext.Provider>;
}

export function useLocale(): LocaleContextValue {
  const ctx = useContext(LocaleContext);
  if (!ctx) throw new Error("useLocale must be used within LocaleProvider");
  return ctx;
}

// Money, numbers and dates are always written the Czech way, named explicitly, so no system
// setting can turn "1 234,50 Kč" into "CZK 1,234.50".
const PAGE_FORMATTER = makeFormatter(DEFAULT_LOCALE);

export function FormatterProvider({ children }: { children: ReactNode }) {
  return <FormatterContext.Provider value={PAGE_FORMATTER}>{children}</FormatterContext.Provider>;
}

export function useFormatter(): Formatter {
  const ctx = useContext(FormatterContext);
  if (!ctx) throw new Error("useFormatter must be used within FormatterProvider");
  return ctx;
}
