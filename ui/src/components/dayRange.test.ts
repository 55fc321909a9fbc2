import { describe, expect, it } from "vitest";
import { dayEnd, dayRangeFilter, dayStart, monthRange } from "./dayRange";

// The test run's zone is Europe/Prague (vitest config): CET is UTC+1, CEST UTC+2; summer time
// began on 29 March 2026 and ends on 25 October 2026.
describe("day range", () => {
  it("runs in Prague time", () => {
    expect(Intl.DateTimeFormat().resolvedOptions().timeZone).toBe("Europe/Prague");
  });

  it.each([
    { name: "a winter day", from: "2026-01-15", to: "2026-01-15", dateFrom: "2026-01-14T23:00:00.000Z", dateTo: "2026-01-15T22:59:59.999Z" },
    { name: "a summer day", from: "2026-07-01", to: "2026-07-01", dateFrom: "2026-06-30T22:00:00.000Z", dateTo: "2026-07-01T21:59:59.999Z" },
    // The day of 23 hours: starts in winter time, ends in summer time.
    { name: "spring change", from: "2026-03-29", to: "2026-03-29", dateFrom: "2026-03-28T23:00:00.000Z", dateTo: "2026-03-29T21:59:59.999Z" },
    // The day of 25 hours: starts in summer time, ends in winter time.
    { name: "autumn change", from: "2026-10-25", to: "2026-10-25", dateFrom: "2026-10-24T22:00:00.000Z", dateTo: "2026-10-25T22:59:59.999Z" },
    { name: "a range across the spring change", from: "2026-03-28", to: "2026-03-30", dateFrom: "2026-03-27T23:00:00.000Z", dateTo: "2026-03-30T21:59:59.999Z" },
    { name: "a range across the autumn change", from: "2026-10-24", to: "2026-10-26", dateFrom: "2026-10-23T22:00:00.000Z", dateTo: "2026-10-26T22:59:59.999Z" },
    { name: "new year's eve to new year", from: "2026-12-31", to: "2027-01-01", dateFrom: "2026-12-30T23:00:00.000Z", dateTo: "2027-01-01T22:59:59.999Z" },
    { name: "an open end", from: "2026-05-04", to: null, dateFrom: "2026-05-03T22:00:00.000Z", dateTo: null },
    { name: "an open start", from: null, to: "2026-05-04", dateFrom: null, dateTo: "2026-05-04T21:59:59.999Z" },
  ])("$name", ({ from, to, dateFrom, dateTo }) => {
    expect(dayRangeFilter([from, to])).toEqual({ dateFrom, dateTo });
  });

  it("sends nothing for a cleared range", () => {
    expect(dayRangeFilter(null)).toEqual({ dateFrom: null, dateTo: null });
    expect(dayRangeFilter([null, null])).toEqual({ dateFrom: null, dateTo: null });
  });

  it("takes date values by their local calendar day", () => {
    const lateEvening = new Date(2026, 2, 29, 23, 30); // 21:30 UTC, still the 29th in Prague
    expect(dayStart(lateEvening)).toBe("2026-03-28T23:00:00.000Z");
    expect(dayEnd(lateEvening)).toBe("2026-03-29T21:59:59.999Z");
  });

  it.each([
    { month: "2026-03-01", from: "2026-02-28T23:00:00.000Z", to: "2026-03-31T22:00:00.000Z" },
    { month: "2026-10-01", from: "2026-09-30T22:00:00.000Z", to: "2026-10-31T23:00:00.000Z" },
    { month: "2026-12-01", from: "2026-11-30T23:00:00.000Z", to: "2026-12-31T23:00:00.000Z" },
  ])("the month of $month", ({ month, from, to }) => {
    const r = monthRange(month);
    expect(r?.from.toISOString()).toBe(from);
    expect(r?.to.toISOString()).toBe(to);
  });
});
