import { z } from "zod";
import { commands, type BankTransactionSearchQuery } from "../bindings";
import { MoneySchema } from "./currency";
import { PaymentIdSchema, SaleIdSchema } from "./ids";
import { unchecked, unit, unwrap } from "./wrap";

export const BankMatchStatusSchema = z.enum(["UNMATCHED", "PARTIALLY_MATCHED", "MATCHED", "IGNORED"]);
export const BankTransactionSchema = z.object({
  id: z.string(),
  date: z.string(),
  amount: MoneySchema,
  currency: z.string(),
  vs: z.string().nullable(),
  ks: z.string().nullable(),
  ss: z.string().nullable(),
  senderAccount: z.string().nullable(),
  messageForRecipient: z.string().nullable(),
  matchedAmount: MoneySchema,
  matchStatus: BankMatchStatusSchema,
  matches: z.array(
    z.object({
      paymentId: PaymentIdSchema.nullable(),
      saleId: SaleIdSchema.nullable(),
      saleSequenceNumber: z.string().nullable(),
      amount: MoneySchema,
    }),
  ),
});
export const BankTransactionPageSchema = z.object({
  items: z.array(BankTransactionSchema),
  nextCursor: z.string().nullable(),
});

// A page that fails its check throws the schema's own error.
export const searchBankTransactions = (query: BankTransactionSearchQuery, cursor: string | null, limit: number) =>
  unwrap(commands.searchBankTransactions(query, cursor, limit), BankTransactionPageSchema);
export const setBankTransactionIgnored = (id: string, isIgnored: boolean) =>
  unit(commands.setBankTransactionIgnored(id, isIgnored));
export const importGpcFile = (filePath: string) => unchecked(commands.importGpcFile(filePath));
export const verifyFioToken = (token: string) => unchecked(commands.verifyFioToken(token));
export const syncFioTransactions = () => unchecked(commands.syncFioTransactions());
