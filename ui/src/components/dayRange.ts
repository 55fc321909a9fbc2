// A picked day is that calendar day in local time: a range runs from the first day's local
// midnight to the last day's 23:59:59.999, sent as UTC text. The pickers hand days as
// "YYYY-MM-DD" text (or dates); building the instant from its local parts keeps a day of 23 or
// 25 hours (the daylight-saving changes) whole.

export type DayValue = string | Date | null | undefined;

function localDay(value: DayValue): { y: number; m: number; d: number } | null {
  if (value === null || value === undefined || value === "") return null;
  if (value instanceof Date) return { y: value.getFullYear(), m: value.getMonth(), d: value.getDate() };
  const match = /^(\d{4})-(\d{2})-(\d{2})/.exec(value);
  if (!match) return null;
  return { y: Number(match[1]), m: Number(match[2]) - 1, d: Number(match[3]) };
}

export function dayStart(value: DayValue): string | null {
  const day = localDay(value);
  return day ? new Date(day.y, day.m, day.d, 0, 0, 0, 0).toISOString() : null;
}

export function dayEnd(value: DayValue): string | null {
  const day = localDay(value);
  return day ? new Date(day.y, day.m, day.d, 23, 59, 59, 999).toISOString() : null;
}

export function dayRangeFilter(range: [DayValue, DayValue] | null | undefined): {
  dateFrom: string | null;
  dateTo: string | null;
} {
  if (!range) return { dateFrom: null, dateTo: null };
  return { dateFrom: dayStart(range[0]), dateTo: dayEnd(range[1]) };
}

/** A month as its first day's local midnight and the next month's. */
export function monthRange(value: DayValue): { from: Date; to: Date } | null {
  const day = localDay(value);
  if (!day) return null;
  return { from: new Date(day.y, day.m, 1, 0, 0, 0, 0), to: new Date(day.y, day.m + 1, 1, 0, 0, 0, 0) };
}

/** The local calendar day of a moment as the pickers' "YYYY-MM-DD" text. */
export function localDayText(date: Date): string {
  return `${date.getFullYear()}-${String(date.getMonth() + 1).padStart(2, "0")}-${String(date.getDate()).padStart(2, "0")}`;
}
