// Every record kind has its own id type, so an id of one kind cannot be handed where another is
// expected. All of them are UUID text: version digit 1-8, variant 8/9/a/b, or the nil and max ids.
import { z } from "zod";

export const UUID_PATTERN =
  /^(?:[0-9a-f]{8}-[0-9a-f]{4}-[1-8][0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}|00000000-0000-0000-0000-000000000000|ffffffff-ffff-ffff-ffff-ffffffffffff)$/i;

const uuid = <B extends string>() => z.string().regex(UUID_PATTERN, "Neplatný identifikátor").brand<B>();

export const UserIdSchema = uuid<"UserId">();
export const SaleIdSchema = uuid<"SaleId">();
export const SaleItemIdSchema = uuid<"SaleItemId">();
export const CartIdSchema = uuid<"CartId">();
export const CartItemIdSchema = uuid<"CartItemId">();
export const PaymentIdSchema = uuid<"PaymentId">();
export const ProductIdSchema = uuid<"ProductId">();
export const TaxIdSchema = uuid<"TaxId">();
export const CategoryIdSchema = uuid<"CategoryId">();
export const ClosureIdSchema = uuid<"ClosureId">();
export const CashMovementIdSchema = uuid<"CashMovementId">();
export const FiscalPeriodIdSchema = uuid<"FiscalPeriodId">();
export const CustomerIdSchema = uuid<"CustomerId">();
export const CustomerNoteIdSchema = uuid<"CustomerNoteId">();
export const VoucherIdSchema = uuid<"VoucherId">();
export const LegalDocumentIdSchema = uuid<"LegalDocumentId">();

export type UserId = z.infer<typeof UserIdSchema>;
export type SaleId = z.infer<typeof SaleIdSchema>;
export type SaleItemId = z.infer<typeof SaleItemIdSchema>;
export type CartId = z.infer<typeof CartIdSchema>;
export type CartItemId = z.infer<typeof CartItemIdSchema>;
export type PaymentId = z.infer<typeof PaymentIdSchema>;
export type ProductId = z.infer<typeof ProductIdSchema>;
export type TaxId = z.infer<typeof TaxIdSchema>;
export type CategoryId = z.infer<typeof CategoryIdSchema>;
export type ClosureId = z.infer<typeof ClosureIdSchema>;
export type CashMovementId = z.infer<typeof CashMovementIdSchema>;
export type FiscalPeriodId = z.infer<typeof FiscalPeriodIdSchema>;
export type CustomerId = z.infer<typeof CustomerIdSchema>;
export type CustomerNoteId = z.infer<typeof CustomerNoteIdSchema>;
export type VoucherId = z.infer<typeof VoucherIdSchema>;
export type LegalDocumentId = z.infer<typeof LegalDocumentIdSchema>;
