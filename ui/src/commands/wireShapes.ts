// The schemas of this folder are written by hand; the shapes the back end declares are generated
// into bindings.ts. Each schema is held against its shape here, so that a field the back end
// renames, drops, retypes or makes nullable fails the type check instead of a screen at run time.
// A schema may leave out fields of the shape (they are dropped when a result is checked) and may
// narrow what it accepts, but it must accept every value the shape allows and read no key the
// shape lacks. Nothing here runs: the file is only type-checked.
import type { z } from "zod";
import type * as Wire from "../bindings";
import type { AuditEntrySchema, AuditVerificationSchema } from "./audit";
import type { BackupSchema } from "./backup";
import type { BankTransactionPageSchema } from "./bank";
import type { CartSchema } from "./cart";
import type { CashMovementPageSchema, CashMovementSchema } from "./cashMovements";
import type { CategorySchema } from "./categories";
import type {
  ClosureDetailSchema,
  ClosurePageSchema,
  ClosureSchema,
  DiscrepancyRowSchema,
  XReportSummarySchema,
} from "./closures";
import type {
  CreditTransactionSchema,
  CustomerNoteSchema,
  CustomerSchema,
  CustomerSearchSchema,
  LooseLegalDocumentSchema,
  NoteSeverity,
} from "./customer";
import type { FiscalPeriodSchema } from "./fiscalPeriods";
import type { LegalDocumentSchema } from "./legalDocuments";
import type { PaymentStatusSchema } from "./payments";
import type { ProductPageSchema, ProductSchema, VoucherProductOptionSchema } from "./products";
import type { SaleDetailSchema, SaleSearchSchema, TaxReportItemSchema } from "./sales";
import type {
  BankSettingsSchema,
  CompanySettingsSchema,
  MollieSettingsSchema,
  PrinterSettingsSchema,
  SequenceSettingsSchema,
} from "./settings";
import type { TaxSchema } from "./taxes";
import type { UserSchema } from "./users";
import type { VoucherDetailSchema, VoucherSchema, VoucherSearchSchema } from "./vouchers";
import type { SetupStatusSchema } from "../stores/setupStatus";

type KeysOfAny<T> = T extends unknown ? keyof T : never;
type ValueOfAny<T, K> = T extends unknown ? (K extends keyof T ? T[K] : never) : never;

/** The keys, as dotted paths, that the schema's input reads and no variant of the shape has. */
export type StrayKeys<I, W, Path extends string = ""> = I extends readonly (infer IE)[]
  ? W extends readonly (infer WE)[]
    ? StrayKeys<IE, WE, `${Path}[]`>
    : never
  : I extends object
    ? {
        [K in keyof I & string]-?: K extends KeysOfAny<W>
          ? StrayKeys<I[K], ValueOfAny<W, K>, `${Path}.${K}`>
          : `${Path}.${K}`;
      }[keyof I & string]
    : never;

/** `true` when the schema fits the shape; otherwise a type that names what does not fit. */
export type FitsWire<S extends z.ZodType, W> = [W] extends [z.input<S>]
  ? [StrayKeys<z.input<S>, W>] extends [never]
    ? true
    : { keysTheBackEndDoesNotSend: StrayKeys<z.input<S>, W> }
  : { valuesTheSchemaRefuses: W; schemaAccepts: z.input<S> };

/** Fails to compile unless its argument is `true`. */
export type Expect<T extends true> = T;

/** The shape with some fields narrowed to what the page accepts. */
export type Narrowed<W, N extends Partial<Record<keyof W, unknown>>> = Omit<W, keyof N> & N;

export type WireChecks = [
  Expect<FitsWire<typeof AuditEntrySchema, Wire.AuditLogEntry>>,
  Expect<FitsWire<typeof AuditVerificationSchema, Wire.AuditVerificationResult>>,
  Expect<FitsWire<typeof BackupSchema, Wire.BackupMetadata>>,
  Expect<FitsWire<typeof BankTransactionPageSchema, Wire.BankTransactionSearchResponse>>,
  Expect<FitsWire<typeof CartSchema, Wire.Cart>>,
  Expect<FitsWire<typeof CashMovementSchema, Wire.CashMovement>>,
  Expect<FitsWire<typeof CashMovementPageSchema, Wire.CashMovementPage>>,
  Expect<FitsWire<typeof CategorySchema, Wire.Category>>,
  Expect<FitsWire<typeof ClosureSchema, Wire.Closure>>,
  Expect<FitsWire<typeof ClosureDetailSchema, Wire.ClosureDetail>>,
  Expect<FitsWire<typeof ClosurePageSchema, Wire.ClosurePage>>,
  Expect<FitsWire<typeof XReportSummarySchema, Wire.XReportSummary>>,
  Expect<FitsWire<typeof DiscrepancyRowSchema, Wire.DiscrepancyReportItem>>,
  Expect<FitsWire<typeof CustomerSchema, Wire.Customer>>,
  Expect<FitsWire<typeof CustomerSearchSchema, Wire.CustomerSearch>>,
  // The back end declares a note's severity as free text; the page accepts only the three
  // severities it writes.
  Expect<FitsWire<typeof CustomerNoteSchema, Narrowed<Wire.CustomerNote, { severity: NoteSeverity }>>>,
  Expect<FitsWire<typeof CreditTransactionSchema, Wire.CreditTransaction>>,
  Expect<FitsWire<typeof LooseLegalDocumentSchema, Wire.LegalDocument>>,
  Expect<FitsWire<typeof FiscalPeriodSchema, Wire.FiscalPeriod>>,
  Expect<FitsWire<typeof LegalDocumentSchema, Wire.LegalDocument>>,
  Expect<FitsWire<typeof PaymentStatusSchema, Wire.PaymentStatusResponse>>,
  Expect<FitsWire<typeof ProductSchema, Wire.Product>>,
  Expect<FitsWire<typeof ProductPageSchema, Wire.ProductPage>>,
  Expect<FitsWire<typeof VoucherProductOptionSchema, Wire.IdNameRef<Wire.ProductId>>>,
  Expect<FitsWire<typeof SaleSearchSchema, Wire.SaleSearch>>,
  Expect<FitsWire<typeof SaleDetailSchema, Wire.SaleDetail>>,
  Expect<FitsWire<typeof TaxReportItemSchema, Wire.TaxReportItem>>,
  Expect<FitsWire<typeof BankSettingsSchema, Wire.BankSettings>>,
  Expect<FitsWire<typeof CompanySettingsSchema, Wire.CompanySettings>>,
  Expect<FitsWire<typeof MollieSettingsSchema, Wire.MollieSettings>>,
  Expect<FitsWire<typeof PrinterSettingsSchema, Wire.PrinterSettings>>,
  Expect<FitsWire<typeof SequenceSettingsSchema, Wire.SequenceSettings>>,
  Expect<FitsWire<typeof TaxSchema, Wire.Tax>>,
  Expect<FitsWire<typeof UserSchema, Wire.User>>,
  Expect<FitsWire<typeof VoucherSchema, Wire.Voucher>>,
  Expect<FitsWire<typeof VoucherSearchSchema, Wire.VoucherSearch>>,
  Expect<FitsWire<typeof VoucherDetailSchema, Wire.AdminVoucherDetailDto>>,
  Expect<FitsWire<typeof SetupStatusSchema, Wire.SetupStatus>>,
];
