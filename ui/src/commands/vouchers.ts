import { z } from "zod";
import { commands, type VoucherSearchQuery } from "../bindings";
import { MoneySchema } from "./currency";
import { PaymentIdSchema, ProductIdSchema, SaleIdSchema, SaleItemIdSchema, UserIdSchema, VoucherIdSchema, type VoucherId } from "./ids";
import { TransactionTypeSchema, VoucherStatusSchema } from "./sales";
import { dateSchema, idNameRefSchema } from "./schema";
import { plain, unit } from "./wrap";

export { VoucherStatusSchema };
export const VoucherEventTypeSchema = z.enum(["CANCELED", "EXPIRED", "EXTENDED", "REDEEMED"]);

export const VoucherSchema = z.object({
  id: VoucherIdSchema,
  code: z.string(),
  productId: ProductIdSchema,
  issuedSaleItemId: SaleItemIdSchema,
  initialValue: MoneySchema,
  remainingValue: MoneySchema,
  status: VoucherStatusSchema,
  createdAt: dateSchema,
  expiresAt: dateSchema.nullable(),
});
export const VoucherSearchSchema = z.object({
  items: z.array(
    z.object({
      id: VoucherIdSchema,
      product: idNameRefSchema(ProductIdSchema),
      initialValue: MoneySchema,
      remainingValue: MoneySchema,
      status: VoucherStatusSchema,
      createdAt: dateSchema,
      expiresAt: dateSchema.nullable(),
    }),
  ),
  nextCursor: z.string().nullable(),
});
export const VoucherDetailSchema = z.object({
  id: VoucherIdSchema,
  product: idNameRefSchema(ProductIdSchema),
  issuedSaleItemId: SaleItemIdSchema,
  initialValue: MoneySchema,
  remainingValue: MoneySchema,
  status: VoucherStatusSchema,
  createdAt: dateSchema,
  expiresAt: dateSchema.nullable(),
  usages: z.array(
    z.object({
      saleId: SaleIdSchema,
      saleSequenceNumber: z.string(),
      saleTimestamp: dateSchema,
      transactionType: TransactionTypeSchema,
      usedAmount: MoneySchema,
      cashier: idNameRefSchema(UserIdSchema),
    }),
  ),
  events: z.array(
    z.object({
      id: z.string(),
      eventType: VoucherEventTypeSchema,
      timestamp: dateSchema,
      user: idNameRefSchema(UserIdSchema),
      oldExpiresAt: dateSchema.nullable(),
      newExpiresAt: dateSchema.nullable(),
    }),
  ),
});
// Kept for screens that need the payment id type of a redemption.
export const VoucherPaymentIdSchema = PaymentIdSchema;

export const findVoucherByCode = (code: string) =>
  plain(commands.findVoucherByCode(code), VoucherSchema.nullable(), "Chyba validace poukazu: ");
export const searchVouchers = (filter: VoucherSearchQuery, cursor: string | null, limit: number) =>
  plain(commands.searchVouchers(filter, cursor, limit), VoucherSearchSchema, "Chyba validace poukazů: ");
export const findVoucherDetail = (id: VoucherId) =>
  plain(commands.findVoucherDetail(id), VoucherDetailSchema.nullable(), "Chyba validace detailu poukazu: ");
export const expireVoucher = (id: VoucherId) => unit(commands.expireVoucher(id));
export const extendVoucher = (id: VoucherId, newExpiresAt: Date | null) =>
  unit(commands.extendVoucher(id, { newExpiresAt: newExpiresAt === null ? null : newExpiresAt.toISOString() }));
