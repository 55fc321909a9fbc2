import { queryOptions } from "@tanstack/react-query";
import { z } from "zod";
import { commands, type CreateCustomerDto, type UpdateCustomerDto } from "../bindings";
import { MoneySchema } from "./currency";
import { searchSales } from "./sales";
import { CustomerIdSchema, CustomerNoteIdSchema, UserIdSchema, type CustomerId, type CustomerNoteId } from "./ids";
import { dateSchema, idNameRefSchema } from "./schema";
import { plain, unit, wrapCommand } from "./wrap";

const customerFields = {
  id: CustomerIdSchema,
  givenName: z.string().nullable(),
  familyName: z.string().nullable(),
  email: z.string().nullable(),
  phone: z.string().nullable(),
  creditBalance: MoneySchema,
};
export const CustomerSchema = z.object({ ...customerFields, isArchived: z.boolean() });
export const CustomerSearchItemSchema = z.object(customerFields);
export type Customer = z.infer<typeof CustomerSchema>;

export const NoteSeveritySchema = z.enum(["info", "warning", "critical"]);
export type NoteSeverity = z.infer<typeof NoteSeveritySchema>;
export const CustomerNoteSchema = z.object({
  id: CustomerNoteIdSchema,
  author: idNameRefSchema(UserIdSchema),
  content: z.string(),
  severity: NoteSeveritySchema,
  createdAt: dateSchema,
  updatedAt: dateSchema,
});
export type CustomerNote = z.infer<typeof CustomerNoteSchema>;
export const CreditTransactionSchema = z.object({
  id: z.string(),
  amount: MoneySchema,
  txType: z.enum(["TOP_UP", "REDEEM", "REFUND_CREDIT", "CANCELED"]),
  note: z.string().nullable(),
  createdAt: dateSchema,
  createdBy: idNameRefSchema(UserIdSchema),
});

export type CreditTransaction = z.infer<typeof CreditTransactionSchema>;
export type CreditTxType = CreditTransaction["txType"];

export const CustomerSearchSchema = z.object({ items: z.array(CustomerSearchItemSchema), nextCursor: z.string().nullable() });

export const searchCustomers = (query: string | null, cursor: string | null, limit: number) =>
  plain(commands.searchCustomers(query, cursor, limit), CustomerSearchSchema, "Chyba validace: ");
export const findCustomer = wrapCommand(commands.findCustomer, CustomerSchema.nullable());
export const customerQuery = (id: CustomerId) =>
  queryOptions({ queryKey: ["customer", id], queryFn: () => findCustomer(id) });
export const optionalCustomerQuery = (id: CustomerId | null | undefined) =>
  queryOptions({ queryKey: ["customer", id ?? "skip"], queryFn: () => findCustomer(id as CustomerId), enabled: !!id });

// The customer form only needs the documents' ids and names; it shares the cache entry of the
// legal-documents screen.
export const LooseLegalDocumentSchema = z.object({
  id: z.string(),
  name: z.string(),
  retentionDays: z.number(),
  isDefault: z.boolean(),
  isArchived: z.boolean(),
  createdAt: z.string(),
});
const getLegalDocumentsLoose = wrapCommand(commands.getLegalDocuments, z.array(LooseLegalDocumentSchema));
export const customerLegalDocumentsQuery = queryOptions({
  queryKey: ["legal-documents"],
  queryFn: () => getLegalDocumentsLoose(),
});

export const addCustomer = (data: CreateCustomerDto) =>
  plain(commands.addCustomer(data), CustomerSchema, "Chyba validace nového zákazníka: ");
export const updateCustomer = (id: CustomerId, data: UpdateCustomerDto) => unit(commands.updateCustomer(id, data));
export const addCustomerNote = (customerId: CustomerId, content: string, severity: NoteSeverity) =>
  unit(commands.addCustomerNote(customerId, content, severity));
export const updateCustomerNote = (id: CustomerNoteId, content: string, severity: NoteSeverity) =>
  unit(commands.updateCustomerNote(id, content, severity));
export const deleteCustomerNote = (id: CustomerNoteId) => unit(commands.deleteCustomerNote(id));
export const getCustomerNotes = (customerId: CustomerId) =>
  plain(commands.getCustomerNotes(customerId), z.array(CustomerNoteSchema), "Chyba validace poznámek: ");
export const getCustomerCreditTransactions = (customerId: CustomerId) =>
  plain(
    commands.getCustomerCreditTransactions(customerId),
    z.array(CreditTransactionSchema),
    "Chyba validace historie kreditu: ",
  );

// The customer detail's queries; its changes mark these keys stale.
export const customerNotesQuery = (id: CustomerId) =>
  queryOptions({ queryKey: ["customerNotes", id], queryFn: () => getCustomerNotes(id) });
export const customerCreditTransactionsQuery = (id: CustomerId) =>
  queryOptions({ queryKey: ["customerCreditTransactions", id], queryFn: () => getCustomerCreditTransactions(id) });
export const customerRecentSalesQuery = (id: CustomerId) =>
  queryOptions({
    queryKey: ["sales", "recent", id],
    queryFn: () => searchSales({ query: null, dateFrom: null, dateTo: null, cashier: null, customer: id }, null, 10),
  });
