import { z } from "zod";

export const idNameRefSchema = <T extends z.ZodType>(idSchema: T) =>
  z.object({ id: idSchema, name: z.string() });

/** A form value that is a number or numeric text, never below 0. */
export function numericInputSchema(options: { requiredMessage?: string; invalidMessage?: string } = {}) {
  const required = options.requiredMessage ?? "Hodnota je povinná";
  const invalid = options.invalidMessage ?? "Hodnota musí být nezáporná";
  return z.union([z.number(), z.string()]).superRefine((value, ctx) => {
    if (value === "") {
      ctx.addIssue({ code: "custom", message: required });
      return;
    }
    const n = typeof value === "number" ? value : Number(value.trim().replace(",", "."));
    if (typeof value === "string" && value.trim() === "") {
      ctx.addIssue({ code: "custom", message: invalid });
      return;
    }
    if (!Number.isFinite(n) || n < 0) ctx.addIssue({ code: "custom", message: invalid });
  });
}

/** RFC 3339 text turned into a date value. */
export const dateSchema = z.iso.datetime({ offset: true }).transform((s) => new Date(s));
