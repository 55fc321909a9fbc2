import { z } from "zod";
import { commands, type CashMovementSearchQuery } from "../bindings";
import { MoneySchema, toMinorUnits, type Money } from "./currency";
import { CashMovementIdSchema, ClosureIdSchema, UserIdSchema, type ClosureId, type UserId } from "./ids";
import { dateSchema, idNameRefSchema } from "./schema";
import { plain } from "./wrap";

export const CashMovementTypeSchema = z.enum(["IN", "OUT"]);
const base = {
  id: CashMovementIdSchema,
  sequenceNumber: z.string(),
  type: CashMovementTypeSchema,
  amount: MoneySchema,
  note: z.string().min(1, "Poznámka je povinná"),
  timestamp: dateSchema,
};
export const CashMovementSchema = z.object({ ...base, cashierId: UserIdSchema, closureId: ClosureIdSchema });
export const CashMovementRowSchema = z.object({
  ...base,
  cashier: idNameRefSchema(UserIdSchema),
  closure: idNameRefSchema(ClosureIdSchema),
});
const P = "Chyba validace: ";

export const getClosureCashMovements = (closureId: ClosureId) =>
  plain(commands.getClosureCashMovements(closureId), z.array(CashMovementRowSchema), P);
export const CashMovementPageSchema = z.object({ items: z.array(CashMovementRowSchema), nextCursor: z.string().nullable() });
export const searchCashMovements = (filter: CashMovementSearchQuery, cursor: string | null, limit: number) =>
  plain(commands.searchCashMovements(filter, cursor, limit), CashMovementPageSchema, P);
export type NewCashMovement = {
  type: "IN" | "OUT";
  amount: Money;
  note: string;
  cashierId: UserId;
  closureId: ClosureId;
};
export const addCashMovement = (m: NewCashMovement) =>
  plain(
    commands.addCashMovement({ ...m, amount: toMinorUnits(m.amount), timestamp: new Date().toISOString() }),
    CashMovementSchema,
    P,
  );
