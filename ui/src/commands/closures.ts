import { queryOptions } from "@tanstack/react-query";
import { z } from "zod";
import { commands } from "../bindings";
import { MoneySchema, toMinorUnits, type Money } from "./currency";
import { ClosureIdSchema, FiscalPeriodIdSchema, UserIdSchema, type ClosureId, type FiscalPeriodId, type UserId } from "./ids";
import { dateSchema, idNameRefSchema } from "./schema";
import { wrapCommand } from "./wrap";

export const ClosureStatusSchema = z.enum(["OPEN", "CLOSED"]);
const base = {
  id: ClosureIdSchema,
  sequenceNumber: z.string(),
  status: ClosureStatusSchema,
  openedAt: dateSchema,
  closedAt: dateSchema.nullable(),
  startingCash: MoneySchema,
  actualCash: MoneySchema.nullable(),
};
export const ClosureSchema = z.object({
  ...base,
  openedBy: UserIdSchema,
  fiscalPeriodId: FiscalPeriodIdSchema,
  closedBy: UserIdSchema.nullable(),
});
export const ClosureDetailSchema = z.object({
  ...base,
  openedBy: idNameRefSchema(UserIdSchema),
  fiscalPeriod: idNameRefSchema(FiscalPeriodIdSchema),
  closedBy: idNameRefSchema(UserIdSchema).nullable(),
});
export const ClosurePageSchema = z.object({
  items: z.array(ClosureDetailSchema.extend({ discrepancy: MoneySchema.nullable() })),
  nextCursor: z.string().nullable(),
});
export const XReportSummarySchema = z.object({
  closure: ClosureDetailSchema,
  totalSales: MoneySchema,
  paymentsByMethod: z.object({
    CASH: MoneySchema,
    CARD: MoneySchema,
    CREDIT: MoneySchema,
    QR: MoneySchema,
    VOUCHER: MoneySchema,
  }),
  cashIn: MoneySchema,
  cashOut: MoneySchema,
  expectedCash: MoneySchema,
});
export const DiscrepancyRowSchema = z.object({
  closureId: ClosureIdSchema,
  sequenceNumber: z.string(),
  closedAt: dateSchema,
  cashierId: UserIdSchema,
  cashierName: z.string(),
  expectedCash: MoneySchema,
  actualCash: MoneySchema,
  discrepancy: MoneySchema,
});
export type Closure = z.infer<typeof ClosureSchema>;
export type XReportSummary = z.infer<typeof XReportSummarySchema>;

const open = wrapCommand(commands.openClosure, ClosureSchema);
export const openClosure = (d: { startingCash: Money; openedBy: UserId; fiscalPeriodId: FiscalPeriodId }) =>
  open({
    openedAt: new Date().toISOString(),
    openedBy: d.openedBy,
    fiscalPeriodId: d.fiscalPeriodId,
    startingCash: toMinorUnits(d.startingCash),
  });
const close = wrapCommand(commands.closeClosure, ClosureSchema);
export const closeClosure = (d: { closureId: ClosureId; actualCash: Money; closedBy: UserId }) =>
  close(d.closureId, { closedAt: new Date().toISOString(), closedBy: d.closedBy, actualCash: toMinorUnits(d.actualCash) });
export const findActiveClosure = wrapCommand(commands.findActiveClosure, ClosureSchema.nullable());
export const activeClosureQuery = queryOptions({ queryKey: ["closure", "active"], queryFn: () => findActiveClosure() });
export const getXReportSummary = wrapCommand(commands.getXReportSummary, XReportSummarySchema.nullable());
const discrepancy = wrapCommand(commands.getDiscrepancyReport, z.array(DiscrepancyRowSchema));
export const getDiscrepancyReport = (from: Date, to: Date) => discrepancy(from.toISOString(), to.toISOString());
export const printXReport = wrapCommand(commands.printXReport, z.null());
export const printZReport = wrapCommand(commands.printZReport, z.null());
