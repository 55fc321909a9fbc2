import { z } from "zod";
import { commands } from "../bindings";
import { toMinorUnits, type Money } from "./currency";
import { PaymentIdSchema, type PaymentId } from "./ids";
import { unchecked, unit, unwrap } from "./wrap";

export const createMolliePayment = (amount: Money): Promise<PaymentId> =>
  unwrap(commands.createMolliePayment(toMinorUnits(amount)), PaymentIdSchema);
export const cancelMolliePayment = (paymentId: PaymentId) => unit(commands.cancelMolliePayment(paymentId));
export const checkMollieHealth = () => unchecked(commands.checkMollieHealth());
export const MollieTerminalSchema = z.object({ id: z.string(), description: z.string(), status: z.string() });
export type MollieTerminal = z.infer<typeof MollieTerminalSchema>;
export const getMollieTerminals = () => unwrap(commands.getMollieTerminals(), z.array(MollieTerminalSchema));
