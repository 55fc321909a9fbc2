// Pure rules of the catalogue forms: starting values, the checks run on submit and the data
// sent. Text fields are checked in the trimmed form in which they are saved.
import { moneyFromDecimal, toDecimalNumber, ZERO_CZK } from "../../commands/currency";
import type { CategoryId, TaxId } from "../../commands/ids";
import type { GoodsInput, Product, VoucherProductInput } from "../../commands/products";
import { numberValue, type FormErrors } from "../settings/settingsRules";

export type GoodsFormValues = {
  name: string;
  price: number | string;
  taxId: TaxId | null;
  categoryId: CategoryId | null;
  priority: number | string;
  plu: string;
  sku: string;
  ean: string;
};

export type VoucherFormValues = {
  name: string;
  price: number | string;
  isVariablePrice: boolean;
  taxId: TaxId | null;
  categoryId: CategoryId | null;
  priority: number | string;
};

type GoodsProduct = Extract<Product, { type: "GOODS" }>;
type VoucherProduct = Extract<Product, { type: "VOUCHER" }>;

/** The price of a product as decimal crowns for a number field. */
export function priceAsCrowns(product: { priceGross: Parameters<typeof toDecimalNumber>[0] }): number {
  return toDecimalNumber(product.priceGross).value;
}

export function initialGoodsValues(product?: GoodsProduct): GoodsFormValues {
  if (!product) return { name: "", price: "", taxId: null, categoryId: null, priority: "", plu: "", sku: "", ean: "" };
  return {
    name: product.name,
    price: priceAsCrowns(product),
    taxId: product.taxId,
    categoryId: product.categoryId,
    priority: product.priority ?? "",
    plu: product.plu ?? "",
    sku: product.sku ?? "",
    ean: product.ean ?? "",
  };
}

export function initialVoucherValues(product?: VoucherProduct): VoucherFormValues {
  if (!product) return { name: "", price: "", isVariablePrice: false, taxId: null, categoryId: null, priority: "" };
  return {
    name: product.name,
    price: product.isVariablePrice ? 0 : priceAsCrowns(product),
    isVariablePrice: product.isVariablePrice,
    taxId: product.taxId,
    categoryId: product.categoryId,
    priority: product.priority ?? "",
  };
}

function priceError(price: number | string): string | undefined {
  if (typeof price === "string" && price.trim() === "") return "Cena je povinná";
  const n = numberValue(price);
  if (n === null || n < 0) return "Cena musí být nezáporná";
  return undefined;
}

function priorityError(priority: number | string): string | undefined {
  if (typeof priority === "string" && priority.trim() === "") return undefined;
  const n = numberValue(priority);
  if (n === null || n < 0) return "Priorita musí být nezáporná";
  return undefined;
}

export function validateGoods(v: GoodsFormValues): FormErrors<keyof GoodsFormValues> {
  const errors: FormErrors<keyof GoodsFormValues> = {};
  if (v.name.trim() === "") errors.name = "Název je povinný";
  const price = priceError(v.price);
  if (price) errors.price = price;
  if (v.taxId === null) errors.taxId = "Sazba DPH je povinná";
  const priority = priorityError(v.priority);
  if (priority) errors.priority = priority;
  return errors;
}

export function validateVoucher(v: VoucherFormValues): FormErrors<keyof VoucherFormValues> {
  const errors: FormErrors<keyof VoucherFormValues> = {};
  if (v.name.trim() === "") errors.name = "Název je povinný";
  if (v.taxId === null) errors.taxId = "Sazba DPH je povinná";
  const priority = priorityError(v.priority);
  if (priority) errors.priority = priority;
  if (!v.isVariablePrice) {
    const price = priceError(v.price);
    if (price) errors.price = price;
  }
  return errors;
}

const priorityToSend = (p: number | string) => numberValue(p);
const codeToSend = (code: string) => (code.trim() === "" ? null : code.trim());

/** Call only after validateGoods found nothing. */
export function goodsToSend(v: GoodsFormValues): GoodsInput {
  if (v.taxId === null) throw new Error("Sazba DPH je povinná");
  return {
    name: v.name.trim(),
    priceGross: moneyFromDecimal(numberValue(v.price) ?? 0),
    taxId: v.taxId,
    categoryId: v.categoryId,
    priority: priorityToSend(v.priority),
    plu: codeToSend(v.plu),
    sku: codeToSend(v.sku),
    ean: codeToSend(v.ean),
  };
}

/** Call only after validateVoucher found nothing. A variable price is sent as 0. */
export function voucherToSend(v: VoucherFormValues): VoucherProductInput {
  if (v.taxId === null) throw new Error("Sazba DPH je povinná");
  return {
    name: v.name.trim(),
    priceGross: v.isVariablePrice ? ZERO_CZK : moneyFromDecimal(numberValue(v.price) ?? 0),
    categoryId: v.categoryId,
    priority: priorityToSend(v.priority),
    taxId: v.taxId,
    isVariablePrice: v.isVariablePrice,
  };
}

// ---- product list -----------------------------------------------------------------------------

/** The present codes of PLU, SKU and EAN joined by " / ", or "-" when there are none. */
export function codesText(p: { plu: string | null; sku: string | null; ean: string | null }): string {
  const codes = [p.plu, p.sku, p.ean].filter((c): c is string => c !== null && c !== "");
  return codes.length === 0 ? "-" : codes.join(" / ");
}

/** The VAT kind of a voucher product: multi-purpose at 0 %, single-purpose otherwise. */
export function voucherVatKind(rate: number | undefined): { label: string; color: "cyan" | "orange" } | null {
  if (rate === undefined) return null;
  if (rate === 0) return { label: "Víceúčelový (MPV)", color: "cyan" };
  return { label: `Jednoúčelový (SPV) - ${rate}% DPH`, color: "orange" };
}

// ---- categories -------------------------------------------------------------------------------

export const CATEGORY_COLORS = [
  "red",
  "pink",
  "grape",
  "violet",
  "indigo",
  "blue",
  "cyan",
  "teal",
  "green",
  "lime",
  "yellow",
  "orange",
  "gray",
  "dark",
] as const;

export type CategoryFormValues = { name: string; color: string | null };

export function validateCategory(v: CategoryFormValues): FormErrors<keyof CategoryFormValues> {
  return v.name.trim() === "" ? { name: "Název kategorie je povinný" } : {};
}

export function categoryToSend(v: CategoryFormValues): { name: string; color: string | null } {
  return { name: v.name.trim(), color: v.color === null || v.color === "" ? null : v.color };
}
