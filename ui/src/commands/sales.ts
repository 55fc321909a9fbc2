import { queryOptions } from "@tanstack/react-query";
import { z } from "zod";
import { commands } from "../bindings";
import { MoneySchema } from "./currency";
import {
  ClosureIdSchema,
  CustomerIdSchema,
  PaymentIdSchema,
  ProductIdSchema,
  SaleIdSchema,
  SaleItemIdSchema,
  UserIdSchema,
  VoucherIdSchema,
  type SaleId,
} from "./ids";
import { QrStatusSchema, TerminalStatusSchema } from "./payments";
import { dateSchema, idNameRefSchema } from "./schema";
import { wrapCommand } from "./wrap";

export const TransactionTypeSchema = z.enum(["SALE", "REFUND"]);
export type TransactionType = z.infer<typeof TransactionTypeSchema>;
export const transactionTypeLabel = { SALE: "Prodej", REFUND: "Vratka" } as const;
export const transactionTypeColor = { SALE: "green", REFUND: "orange" } as const;

export const VoucherStatusSchema = z.enum(["ACTIVE", "REDEEMED", "CANCELED", "EXPIRED"]);

export const SaleSearchItemSchema = z.object({
  id: SaleIdSchema,
  sequenceNumber: z.string(),
  timestamp: dateSchema,
  totalAmount: MoneySchema,
  transactionType: TransactionTypeSchema,
  cashier: idNameRefSchema(UserIdSchema),
  closure: idNameRefSchema(ClosureIdSchema),
  customer: idNameRefSchema(CustomerIdSchema).nullable(),
  totalItems: z.number(),
});
export const SaleSearchSchema = z.object({ items: z.array(SaleSearchItemSchema), nextCursor: z.string().nullable() });

const saleItemBase = { id: SaleItemIdSchema, saleId: SaleIdSchema, name: z.string(), quantity: z.number(), unitPriceGross: MoneySchema };
export const SaleItemSchema = z.discriminatedUnion("itemType", [
  z.object({ itemType: z.literal("PRODUCT"), ...saleItemBase, productId: ProductIdSchema, taxRate: z.number().min(0) }),
  z.object({ itemType: z.literal("MANUAL"), ...saleItemBase, taxRate: z.number().min(0) }),
  z.object({ itemType: z.literal("VOUCHER"), ...saleItemBase, productId: ProductIdSchema }),
]);

const salePaymentBase = {
  id: PaymentIdSchema,
  amount: MoneySchema,
  allocatedAmount: MoneySchema,
  timestamp: dateSchema,
  // A refund's payout names the receipt payment it went back to (absent reads as none).
  parentPaymentId: PaymentIdSchema.nullable().default(null),
};
export const SalePaymentSchema = z.discriminatedUnion("method", [
  z.object({ method: z.literal("CASH"), ...salePaymentBase }),
  z.object({ method: z.literal("CREDIT"), ...salePaymentBase }),
  z.object({ method: z.literal("VOUCHER"), ...salePaymentBase, voucherId: VoucherIdSchema }),
  z.object({
    method: z.literal("QR"),
    ...salePaymentBase,
    vs: z.string(),
    qrStatus: QrStatusSchema,
    reversedAmount: MoneySchema,
  }),
  z.object({
    method: z.literal("CARD"),
    ...salePaymentBase,
    externalId: z.string(),
    terminalStatus: TerminalStatusSchema,
    message: z.string().nullable(),
  }),
]);

export const SaleDetailSchema = z.object({
  id: SaleIdSchema,
  sequenceNumber: z.string(),
  timestamp: dateSchema,
  totalAmount: MoneySchema,
  transactionType: TransactionTypeSchema,
  parentSale: idNameRefSchema(SaleIdSchema).nullable(),
  cashier: idNameRefSchema(UserIdSchema),
  closure: idNameRefSchema(ClosureIdSchema),
  customer: idNameRefSchema(CustomerIdSchema).nullable(),
  notes: z.string().nullable(),
  childSales: z.array(z.object({ id: SaleIdSchema, sequenceNumber: z.string(), transactionType: TransactionTypeSchema })),
  items: z.array(SaleItemSchema),
  payments: z.array(SalePaymentSchema),
  issuedVouchers: z.array(
    z.object({
      id: VoucherIdSchema,
      code: z.string(),
      name: z.string(),
      initialValue: MoneySchema,
      remainingValue: MoneySchema,
      status: VoucherStatusSchema,
    }),
  ),
});
export type SaleDetail = z.infer<typeof SaleDetailSchema>;

export const TaxReportItemSchema = z.object({ taxRate: z.number(), grossAmount: MoneySchema });

export const searchSales = wrapCommand(commands.searchSales, SaleSearchSchema);
export const findSaleDetail = wrapCommand(commands.findSaleDetail, SaleDetailSchema.nullable());
const taxReport = wrapCommand(commands.getTaxReport, z.array(TaxReportItemSchema));
export const getTaxReport = (from: Date, to: Date) => taxReport(from.toISOString(), to.toISOString());

export const saleDetailQuery = (id: SaleId) =>
  queryOptions({ queryKey: ["saleDetail", id], queryFn: () => findSaleDetail(id) });
export const optionalSaleDetailQuery = (id: SaleId | null | undefined) =>
  queryOptions({
    queryKey: ["saleDetail", id ?? "skip"],
    queryFn: () => findSaleDetail(id as SaleId),
    enabled: !!id,
  });

/** The copy print of a receipt; the refusal is handed back as the bridge gave it. */
export const printReceipt = (saleId: SaleId) => commands.printReceipt(saleId);
