// Pure rules of the sale history and detail: the Czech QR payment text, who may start a refund
// of a receipt and when it may start, and the receipt's item count.
import { toMinorUnits, type Money } from "../../commands/currency";
import type { UserId } from "../../commands/ids";
import type { SaleDetail } from "../../commands/sales";
import type { UserRole } from "../../commands/users";

export const DEFAULT_QR_MESSAGE = "Nakup";

/** An amount of haléře as crowns with a point and exactly two decimals, from the integer. */
function crownsText(minor: number): string {
  const abs = Math.abs(minor);
  return `${minor < 0 ? "-" : ""}${Math.floor(abs / 100)}.${String(abs % 100).padStart(2, "0")}`;
}

/** The Short Payment Descriptor of a QR payment; nothing in it is escaped or transliterated. */
export function buildSpaydString(iban: string, amount: Money, vs: string, message: string = DEFAULT_QR_MESSAGE): string {
  return `SPD*1.0*ACC:${iban.replace(/\s+/g, "").toUpperCase()}*AM:${crownsText(toMinorUnits(amount))}*CC:CZK*X-VS:${vs}*MSG:${message}`;
}

/** A payment's code asks the customer to pay the shop, so only a sale's QR payments offer it. */
export function offersQrCode(sale: Pick<SaleDetail, "transactionType">, payment: { method: string }): boolean {
  return sale.transactionType === "SALE" && payment.method === "QR";
}

export type PageUser = { id: UserId; role: UserRole } | null;

/** A refund is offered on a sale to a manager and to the cashier who made it. */
export function offersRefund(sale: Pick<SaleDetail, "transactionType" | "cashier">, user: PageUser): boolean {
  if (sale.transactionType !== "SALE" || user === null) return false;
  return user.role === "MANAGER" || user.id === sale.cashier.id;
}

/**
 * Why a sale offers this user no refund, when it is because of who made it: the person at the
 * register is told who may refund it instead of meeting a missing button.
 */
export function refundNotOursText(sale: Pick<SaleDetail, "transactionType" | "cashier">, user: PageUser): string | null {
  if (sale.transactionType !== "SALE" || user === null || offersRefund(sale, user)) return null;
  return `Vratku k tomuto dokladu může provést jen pokladní, který jej vystavil (${sale.cashier.name}), nebo vedoucí.`;
}

export type RefundStart = "no-shift" | "cart-busy" | "start";

/** Whether the refund may start now: it needs an open shift and a cart with nothing in it. */
export function refundStart(shiftOpen: boolean, cart: { items: readonly unknown[]; payments: readonly unknown[] } | null): RefundStart {
  if (!shiftOpen) return "no-shift";
  if (cart !== null && (cart.items.length > 0 || cart.payments.length > 0)) return "cart-busy";
  return "start";
}

/** The sum of the line quantities. */
export function itemCount(items: readonly { quantity: number }[]): number {
  return items.reduce((sum, i) => sum + i.quantity, 0);
}
