import { commands } from "../bindings";
import { toMinorUnits, type Money } from "./currency";
import { PaymentIdSchema, type PaymentId } from "./ids";
import { unchecked, unit } from "./wrap";

export async function createMolliePayment(amount: Money): Promise<PaymentId> {
  const result = await commands.createMolliePayment(toMinorUnits(amount));
  if (result.status === "error") throw new Error(result.error);
  return PaymentIdSchema.parse(result.data);
}
export const cancelMolliePayment = (paymentId: PaymentId) => unit(commands.cancelMolliePayment(paymentId));
export const checkMollieHealth = () => unchecked(commands.checkMollieHealth());
export const getMollieTerminals = () => unchecked(commands.getMollieTerminals());
