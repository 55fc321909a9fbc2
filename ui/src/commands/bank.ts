import { z } from "zod";
import { commands, type BankTransactionSearchQuery } from "../bindings";
import { MoneySchema } from "./currency";
import { PaymentIdSchema, SaleIdSchema } from "./ids";
import { unit, unwrap } from "./wrap";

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
      paymentStatus: z.enum(["PENDING", "PARTIALLY_MATCHED", "MATCHED", "WRITTEN_OFF"]).nullable(),
    }),
  ),
  account: z.string().nullable(),
  isOwnAccount: z.boolean(),
  reverses: z.string().nullable(),
  reversedBy: z.string().nullable(),
});
export const BankTransactionPageSchema = z.object({
  items: z.array(BankTransactionSchema),
  nextCursor: z.string().nullable(),
});

// A page that fails its check throws the schema's own error.
export const searchBankTransactions = (query: BankTransactionSearchQuery, cursor: string | null, limit: number) =>
  unwrap(commands.searchBankTransactions(query, cursor, limit), BankTransactionPageSchema);
/** A movement is named by its bank id and its account (null where none was named). */
export const setBankTransactionIgnored = (id: string, account: string | null, isIgnored: boolean) =>
  unit(commands.setBankTransactionIgnored(id, account, isIgnored));
export const BankSyncResultSchema = z.object({
  insertedCount: z.number().int(),
  matchedCount: z.number().int(),
  notices: z.array(z.string()),
  warnings: z.array(z.string()),
});
export type BankSyncResult = z.infer<typeof BankSyncResultSchema>;
export type BankTransaction = z.infer<typeof BankTransactionSchema>;
export type BankMatchStatus = z.infer<typeof BankMatchStatusSchema>;

export const importGpcFile = (filePath: string) => unwrap(commands.importGpcFile(filePath), BankSyncResultSchema);
export const verifyFioToken = (token: string) => unwrap(commands.verifyFioToken(token), z.boolean());
export const syncFioTransactions = () => unwrap(commands.syncFioTransactions(), BankSyncResultSchema);
