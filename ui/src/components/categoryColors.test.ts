import { describe, expect, test } from "vitest";
import { initialCategoryValues } from "../screens/catalog/catalogRules";
import { CATEGORY_COLOR_OPTIONS, CATEGORY_COLORS, colorLabel, kitColor } from "./categoryColors";

describe("category colours", () => {
  test("are offered in the kit's order with Czech names, the kit's word as the value", () => {
    expect(CATEGORY_COLOR_OPTIONS.map((o) => o.value)).toEqual([...CATEGORY_COLORS]);
    expect(CATEGORY_COLOR_OPTIONS.slice(0, 3)).toEqual([
      { value: "red", label: "červená" },
      { value: "pink", label: "růžová" },
      { value: "grape", label: "purpurová" },
    ]);
    // Every colour has a name of its own, none the kit's word.
    const labels = CATEGORY_COLOR_OPTIONS.map((o) => o.label);
    expect(new Set(labels).size).toBe(CATEGORY_COLORS.length);
    for (const o of CATEGORY_COLOR_OPTIONS) expect(o.label).not.toBe(o.value);
  });

  test.each([
    ["red", "červená", "red"],
    ["yellow", "žlutá", "yellow"],
    // Stored by another hand in another case, still the kit's yellow.
    ["YELLOW", "žlutá", "yellow"],
    [" Gray ", "šedá", "gray"],
    ["dark", "tmavá", "dark"],
    // A word the kit does not know is shown as stored.
    ["#ff0000", "#ff0000", null],
    ["brown", "brown", null],
  ])("%j reads %s", (stored, label, kit) => {
    expect(colorLabel(stored)).toBe(label);
    expect(kitColor(stored)).toBe(kit);
  });

  test("an edited category starts from the option its colour names", () => {
    expect(initialCategoryValues({ name: "Ovoce", color: "YELLOW" })).toEqual({ name: "Ovoce", color: "yellow" });
    expect(initialCategoryValues({ name: "Jiné", color: "brown" })).toEqual({ name: "Jiné", color: "brown" });
    expect(initialCategoryValues({ name: "Bez", color: null })).toEqual({ name: "Bez", color: null });
    expect(initialCategoryValues(null)).toEqual({ name: "", color: null });
  });
});
