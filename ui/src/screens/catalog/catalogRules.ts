// Pure rules of the catalogue forms: starting values, the checks run on submit and the data
// sent. Text fields are checked in the trimmed form in which they are saved; number fields hold
// the text as typed and are read only here, so a refused value never turns into another one.
import { amountInputText, readAmount, toMinorUnits, ZERO_CZK, type AmountFault, type Money } from "../../commands/currency";
import type { CategoryId, TaxId } from "../../commands/ids";
import { numberFieldError, readNumberField, type NumberRule } from "../../commands/numberText";
import type { GoodsInput, Product, ServiceInput, VoucherProductInput } from "../../commands/products";
import { kitColor } from "../../components/categoryColors";
import type { FormErrors } from "../settings/settingsRules";

export type GoodsFormValues = {
  name: string;
  price: string;
  taxId: TaxId | null;
  categoryId: CategoryId | null;
  priority: string;
  plu: string;
  sku: string;
  ean: string;
};

export type VoucherFormValues = {
  name: string;
  price: string;
  isVariablePrice: boolean;
  taxId: TaxId | null;
  categoryId: CategoryId | null;
  priority: string;
};

type GoodsProduct = Extract<Product, { type: "GOODS" }>;
type ServiceProduct = Extract<Product, { type: "SERVICE" }>;
type VoucherProduct = Extract<Product, { type: "VOUCHER" }>;

const priorityText = (priority: number | null) => (priority === null ? "" : String(priority));

/** A service fills the goods form without its codes, which a service does not have. */
export function initialGoodsValues(
  product?: GoodsProduct | ServiceProduct,
  decimalSeparator: "," | "." = ",",
): GoodsFormValues {
  if (!product) return { name: "", price: "", taxId: null, categoryId: null, priority: "", plu: "", sku: "", ean: "" };
  const codes = product.type === "GOODS" ? product : { plu: null, sku: null, ean: null };
  return {
    name: product.name,
    price: amountInputText(product.priceGross, decimalSeparator),
    taxId: product.taxId,
    categoryId: product.categoryId,
    priority: priorityText(product.priority),
    plu: codes.plu ?? "",
    sku: codes.sku ?? "",
    ean: codes.ean ?? "",
  };
}

export function initialVoucherValues(product?: VoucherProduct, decimalSeparator: "," | "." = ","): VoucherFormValues {
  if (!product) return { name: "", price: "", isVariablePrice: false, taxId: null, categoryId: null, priority: "" };
  return {
    name: product.name,
    price: product.isVariablePrice ? "0" : amountInputText(product.priceGross, decimalSeparator),
    isVariablePrice: product.isVariablePrice,
    taxId: product.taxId,
    categoryId: product.categoryId,
    priority: priorityText(product.priority),
  };
}

const PRICE_FAULTS: Record<AmountFault | "negative", string> = {
  empty: "Cena je povinná",
  // Letters are no number: saying "must not be negative" of them would send the person looking
  // for a minus sign.
  invalid: "Cena musí být číslo",
  negative: "Cena musí být nezáporná",
  decimals: "Cena může mít nejvýše dvě desetinná místa",
};

/** The price typed, or the message shown under the field. */
export function readPrice(text: string): { money: Money; error: null } | { money: null; error: string } {
  const reading = readAmount(text);
  if (!reading.ok) return { money: null, error: PRICE_FAULTS[reading.fault] };
  if (toMinorUnits(reading.money) < 0) return { money: null, error: PRICE_FAULTS.negative };
  return { money: reading.money, error: null };
}

export const PRIORITY_RULE: NumberRule = {
  invalid: "Priorita musí být číslo",
  min: { value: 0, message: "Priorita musí být nezáporná" },
  integer: "Priorita musí být celé číslo",
  // Priorities are kept within a 32-bit signed integer, so they stay exact in the page and in
  // every place that sorts by them.
  max: { value: 2_147_483_647, message: "Priorita může být nejvýše 2 147 483 647" },
};

export function validateGoods(v: GoodsFormValues): FormErrors<keyof GoodsFormValues> {
  const errors: FormErrors<keyof GoodsFormValues> = {};
  if (v.name.trim() === "") errors.name = "Název je povinný";
  const price = readPrice(v.price).error;
  if (price) errors.price = price;
  if (v.taxId === null) errors.taxId = "Sazba DPH je povinná";
  const priority = numberFieldError(v.priority, PRIORITY_RULE);
  if (priority) errors.priority = priority;
  return errors;
}

export function validateVoucher(v: VoucherFormValues): FormErrors<keyof VoucherFormValues> {
  const errors: FormErrors<keyof VoucherFormValues> = {};
  if (v.name.trim() === "") errors.name = "Název je povinný";
  if (v.taxId === null) errors.taxId = "Sazba DPH je povinná";
  const priority = numberFieldError(v.priority, PRIORITY_RULE);
  if (priority) errors.priority = priority;
  if (!v.isVariablePrice) {
    const price = readPrice(v.price).error;
    if (price) errors.price = price;
  }
  return errors;
}

// The data is built from values the checks accepted; anything else is a fault of the caller,
// never a zero sent in place of what was typed.
function acceptedPrice(text: string): Money {
  const price = readPrice(text);
  if (price.money === null) throw new Error(price.error);
  return price.money;
}

function acceptedPriority(text: string): number | null {
  const priority = readNumberField(text, PRIORITY_RULE);
  if (priority.error !== null) throw new Error(priority.error);
  return priority.value;
}

const codeToSend = (code: string) => (code.trim() === "" ? null : code.trim());

/** Call only after validateGoods found nothing. */
export function goodsToSend(v: GoodsFormValues): GoodsInput {
  if (v.taxId === null) throw new Error("Sazba DPH je povinná");
  return {
    name: v.name.trim(),
    priceGross: acceptedPrice(v.price),
    taxId: v.taxId,
    categoryId: v.categoryId,
    priority: acceptedPriority(v.priority),
    plu: codeToSend(v.plu),
    sku: codeToSend(v.sku),
    ean: codeToSend(v.ean),
  };
}

/** Call only after validateGoods found nothing: a service is checked and sent as goods without codes. */
export function serviceToSend(v: GoodsFormValues): ServiceInput {
  const { name, priceGross, taxId, categoryId, priority } = goodsToSend(v);
  return { name, priceGross, taxId, categoryId, priority };
}

/** Call only after validateVoucher found nothing. A variable price is sent as 0. */
export function voucherToSend(v: VoucherFormValues): VoucherProductInput {
  if (v.taxId === null) throw new Error("Sazba DPH je povinná");
  return {
    name: v.name.trim(),
    priceGross: v.isVariablePrice ? ZERO_CZK : acceptedPrice(v.price),
    categoryId: v.categoryId,
    priority: acceptedPriority(v.priority),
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
export function voucherVatKind(
  rate: number | undefined,
  decimal: (n: number) => string,
): { label: string; color: "cyan" | "orange" } | null {
  if (rate === undefined) return null;
  if (rate === 0) return { label: "Víceúčelový (MPV)", color: "cyan" };
  return { label: `Jednoúčelový (SPV) - ${decimal(rate)}% DPH`, color: "orange" };
}

// ---- categories -------------------------------------------------------------------------------

export { CATEGORY_COLORS } from "../../components/categoryColors";

export type CategoryFormValues = { name: string; color: string | null };

/** The form starts from the category's colour as the list offers it. */
export function initialCategoryValues(category: { name: string; color: string | null } | null): CategoryFormValues {
  if (category === null) return { name: "", color: null };
  return { name: category.name, color: kitColor(category.color) ?? category.color };
}

export function validateCategory(v: CategoryFormValues): FormErrors<keyof CategoryFormValues> {
  return v.name.trim() === "" ? { name: "Název kategorie je povinný" } : {};
}

export function categoryToSend(v: CategoryFormValues): { name: string; color: string | null } {
  return { name: v.name.trim(), color: v.color === null || v.color === "" ? null : v.color };
}
