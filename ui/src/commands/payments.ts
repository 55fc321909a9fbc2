import { queryOptions } from "@tanstack/react-query";
import { z } from "zod";
import { commands } from "../bindings";
import { assertNever } from "./assert";
import type { PaymentId } from "./ids";
import { wrapCommand } from "./wrap";

export const QrStatusSchema = z.enum(["PENDING", "PARTIALLY_MATCHED", "MATCHED", "WRITTEN_OFF"]);
export const TerminalStatusSchema = z.enum(["PENDING", "PAID", "FAILED", "CANCELED", "EXPIRED"]);
export const PaymentMethodSchema = z.enum(["CASH", "CARD", "CREDIT", "QR", "VOUCHER"]);
export type QrStatus = z.infer<typeof QrStatusSchema>;
export type TerminalStatus = z.infer<typeof TerminalStatusSchema>;
export type PaymentMethod = z.infer<typeof PaymentMethodSchema>;

export const PaymentStatusSchema = z.object({ status: TerminalStatusSchema, message: z.string().nullable() });

export const getPaymentStatus = wrapCommand(commands.getPaymentStatus, PaymentStatusSchema);
export const paymentStatusQuery = (paymentId: PaymentId) =>
  queryOptions({ queryKey: ["paymentStatus", paymentId], queryFn: () => getPaymentStatus(paymentId) });

export function paymentMethodLabel(method: PaymentMethod): string {
  switch (method) {
    case "CASH":
      return "Hotovost";
    case "CARD":
      return "Karta";
    case "CREDIT":
      return "Kredit";
    case "QR":
      return "QR kód";
    case "VOUCHER":
      return "Poukaz";
    default:
      return assertNever(method);
  }
}

/**
 * Where money paid back goes, as the sentence "Zadejte částku, kterou chcete vrátit …" needs it:
 * the preposition and the method in the case it takes ("na kartu", "v hotovosti").
 */
export function refundTarget(method: PaymentMethod): { preposition: string; place: string } {
  switch (method) {
    case "CASH":
      return { preposition: "v", place: "hotovosti" };
    case "CARD":
      return { preposition: "na", place: "kartu" };
    case "CREDIT":
      return { preposition: "na", place: "kredit" };
    case "QR":
      return { preposition: "na", place: "účet (QR kód)" };
    case "VOUCHER":
      return { preposition: "na", place: "poukaz" };
    default:
      return assertNever(method);
  }
}
