// The fit of a schema to the back end's declared shape is checked by the type checker; these
// cases are type-checked with the rest (a case that stopped failing breaks the check).
import { describe, expectTypeOf, it } from "vitest";
import type { z } from "zod";
import type { FitsWire } from "./wireShapes";

type Item = z.ZodObject<{ id: z.ZodString; name: z.ZodString; archived: z.ZodDefault<z.ZodBoolean> }>;
type Status = z.ZodObject<{ status: z.ZodEnum<{ OPEN: "OPEN"; CLOSED: "CLOSED" }> }>;
type Page = z.ZodObject<{ items: z.ZodArray<Item>; nextCursor: z.ZodNullable<z.ZodString> }>;
type ItemShape = { id: string; name: string; archived: boolean; createdAt: string };

describe("a schema against the declared shape", () => {
  it("fits when it leaves fields out and fills defaults", () => {
    expectTypeOf<FitsWire<Item, ItemShape>>().toEqualTypeOf<true>();
    expectTypeOf<FitsWire<z.ZodArray<Item>, ItemShape[]>>().toEqualTypeOf<true>();
  });

  it("does not fit when the back end renames, retypes, widens or drops a field", () => {
    // @ts-expect-error renamed: the schema reads a key the shape lacks
    expectTypeOf<FitsWire<Item, { id: string; title: string; archived: boolean }>>().toEqualTypeOf<true>();
    // @ts-expect-error retyped
    expectTypeOf<FitsWire<Item, { id: number; name: string; archived: boolean }>>().toEqualTypeOf<true>();
    // @ts-expect-error made nullable
    expectTypeOf<FitsWire<Item, { id: string; name: string | null; archived: boolean }>>().toEqualTypeOf<true>();
    // @ts-expect-error dropped, though the schema has a default for it
    expectTypeOf<FitsWire<Item, { id: string; name: string }>>().toEqualTypeOf<true>();
  });

  it("does not fit when an enumeration gains a value or a nested row drifts", () => {
    expectTypeOf<FitsWire<Status, { status: "OPEN" | "CLOSED" }>>().toEqualTypeOf<true>();
    // @ts-expect-error a value the schema refuses
    expectTypeOf<FitsWire<Status, { status: "OPEN" | "CLOSED" | "LOCKED" }>>().toEqualTypeOf<true>();
    type PageShape = { items: { id: string; label: string; archived: boolean }[]; nextCursor: string | null };
    // @ts-expect-error a renamed key inside the rows
    expectTypeOf<FitsWire<Page, PageShape>>().toEqualTypeOf<true>();
  });
});
