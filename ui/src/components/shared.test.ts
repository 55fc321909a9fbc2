import { describe, expect, it } from "vitest";
import { moneyFromDecimal } from "../commands/currency";
import { discrepancyKind } from "./badges";
import { createSearchSequencer } from "./usePagedSearch";

describe("discrepancy badge", () => {
  it.each([
    { crowns: 0, kind: "exact" },
    { crowns: -50, kind: "shortage" },
    { crowns: -0.01, kind: "shortage" },
    { crowns: 50, kind: "surplus" },
    { crowns: 0.01, kind: "surplus" },
  ])("$crowns Kč is $kind", ({ crowns, kind }) => {
    expect(discrepancyKind(moneyFromDecimal(crowns))).toBe(kind);
  });
});

describe("paged search", () => {
  it("keeps only the answer of the latest search", () => {
    const seq = createSearchSequencer();
    const older = seq.next();
    const newer = seq.next();
    // The older answer arrives last and is dropped; the newer one counts.
    expect(seq.isLatest(newer)).toBe(true);
    expect(seq.isLatest(older)).toBe(false);
    const newest = seq.next();
    expect(seq.isLatest(newer)).toBe(false);
    expect(seq.isLatest(newest)).toBe(true);
  });
});
