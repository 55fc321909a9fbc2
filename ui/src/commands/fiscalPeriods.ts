import { queryOptions } from "@tanstack/react-query";
import { z } from "zod";
import { commands } from "../bindings";
import { FiscalPeriodIdSchema, type FiscalPeriodId } from "./ids";
import { dateSchema } from "./schema";
import { plain, wrapCommand } from "./wrap";

export const FiscalPeriodStatusSchema = z.enum(["OPEN", "CLOSED"]);
export const FiscalPeriodSchema = z.object({
  id: FiscalPeriodIdSchema,
  code: z.string(),
  name: z.string(),
  startDate: dateSchema,
  endDate: dateSchema,
  status: FiscalPeriodStatusSchema,
});
export type FiscalPeriod = z.infer<typeof FiscalPeriodSchema>;

const P = "Validation error: ";

export const getFiscalPeriods = wrapCommand(commands.getFiscalPeriods, z.array(FiscalPeriodSchema));
export const fiscalPeriodsQuery = queryOptions({ queryKey: ["fiscal-periods"], queryFn: () => getFiscalPeriods() });

export type NewFiscalPeriod = { code: string; name: string; startDate: Date; endDate: Date };
export const addFiscalPeriod = (p: NewFiscalPeriod) =>
  plain(
    commands.addFiscalPeriod({
      code: p.code,
      name: p.name,
      startDate: p.startDate.toISOString(),
      endDate: p.endDate.toISOString(),
    }),
    FiscalPeriodSchema,
    P,
  );
export const closeFiscalPeriod = (id: FiscalPeriodId) => plain(commands.closeFiscalPeriod(id), FiscalPeriodSchema, P);
