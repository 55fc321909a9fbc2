// The sale history's search, shared by the screen and its route: the route asks for the first
// page before the screen is drawn, so the rows are drawn with the screen and not after it.
import type { z } from "zod";
import type { UserId } from "../../commands/ids";
import { searchSales, type SaleSearchItemSchema } from "../../commands/sales";
import { dayRangeFilter, localDayText } from "../../components/dayRange";
import type { OpeningPage, Page } from "../../components/usePagedSearch";

export type HistoryFilter = { query: string; dateFrom: string | null; dateTo: string | null; cashier: UserId | null };
export type HistoryRow = z.infer<typeof SaleSearchItemSchema>;

export const HISTORY_PAGE_SIZE = 20;

export const searchHistory = (f: HistoryFilter, cursor: string | null, limit: number): Promise<Page<HistoryRow>> =>
  searchSales({ ...f, query: f.query === "" ? null : f.query, customer: null }, cursor, limit);

/** What the screen shows first: no text, today as the range, every cashier. */
export function openingFilter(today: string): HistoryFilter {
  return { query: "", ...dayRangeFilter([today, today]), cashier: null };
}

export type HistoryOpening = { today: string; page: OpeningPage<HistoryFilter, HistoryRow> };

/** The first page of the screen as it opens now; a failure is handed to the screen to report. */
export async function loadHistoryOpening(now: Date): Promise<HistoryOpening> {
  const today = localDayText(now);
  const filter = openingFilter(today);
  try {
    return { today, page: { filter, page: await searchHistory(filter, null, HISTORY_PAGE_SIZE) } };
  } catch (failure) {
    return { today, page: { filter, failure } };
  }
}

const rangeOf = (f: Pick<HistoryFilter, "dateFrom" | "dateTo">, date: (d: Date) => string): string | null => {
  if (f.dateFrom === null && f.dateTo === null) return null;
  const from = f.dateFrom === null ? "…" : date(new Date(f.dateFrom));
  const to = f.dateTo === null ? "…" : date(new Date(f.dateTo));
  return from === to ? from : `${from} – ${to}`;
};

/** The days the list holds, said above it: a number typed is looked for within them only. */
export function historyRangeText(f: Pick<HistoryFilter, "dateFrom" | "dateTo">, date: (d: Date) => string): string {
  const range = rangeOf(f, date);
  return range === null ? "Období: celá historie" : `Období: ${range}`;
}

/** A search that found nothing within a range says where it looked and how to look further. */
export function historyEmptyText(f: HistoryFilter, date: (d: Date) => string): string {
  const range = rangeOf(f, date);
  if (f.query === "" || range === null) return "Žádné účtenky neodpovídají hledání.";
  return `Žádné účtenky neodpovídají hledání v období ${range}. Pro hledání v celé historii zrušte výběr data.`;
}
