import { describe, expect, it } from "vitest";
import { refundTarget } from "./payments";

describe("where a payout goes, in the case the sentence needs", () => {
  it.each([
    ["CASH", "v hotovosti"],
    ["CARD", "na kartu"],
    ["CREDIT", "na kredit"],
    ["QR", "na účet (QR kód)"],
    ["VOUCHER", "na poukaz"],
  ] as const)("%s", (method, words) => {
    const target = refundTarget(method);
    expect(`${target.preposition} ${target.place}`).toBe(words);
  });
});
