// Pure rules of the product panel: which catalogue rows are offered and the checks of the
// free-text line and the voucher value. Amounts are read only by the one amount reader.
import { readAmount, toMinorUnits, type Money } from "../../commands/currency";
import type { TaxId } from "../../commands/ids";
import type { Product } from "../../commands/products";
import type { Tax } from "../../commands/taxes";

export type ProductPanelVariant = "sale" | "refund";

/** The rows the panel offers. A refund without its receipt takes no voucher back. */
export function listedProducts(products: readonly Product[], variant: ProductPanelVariant): Product[] {
  return products.filter((p) => !(variant === "refund" && p.type === "VOUCHER"));
}

export function productCodes(product: { ean: string | null; sku: string | null; plu: string | null }): string {
  const codes = [product.ean, product.sku, product.plu].filter((c): c is string => c !== null && c !== "");
  return codes.length > 0 ? codes.join(" / ") : "-";
}

export function sortedTaxes(taxes: readonly Tax[]): Tax[] {
  return [...taxes].sort((a, b) => b.rate - a.rate);
}

export function voucherBadge(taxId: TaxId, taxes: readonly Tax[]): { label: string; color: string } {
  const tax = taxes.find((t) => t.id === taxId);
  if (!tax) return { label: "Poukaz", color: "violet" };
  if (tax.rate === 0) return { label: "Víceúčelový (MPV)", color: "cyan" };
  return { label: `Jednoúčelový (${tax.rate} %)`, color: "orange" };
}

/** The value of a variable-price voucher: zero passes, nothing typed or below zero does not. */
export function checkVoucherValue(text: string): { money?: Money; error?: string } {
  const reading = readAmount(text);
  if (!reading.ok && reading.fault === "empty") return { error: "Cena je povinná" };
  if (!reading.ok && reading.fault === "invalid") return { error: "Cena musí být číslo" };
  if (!reading.ok) return { error: "Cena může mít nejvýše dvě desetinná místa" };
  if (toMinorUnits(reading.money) < 0) return { error: "Cena musí být nezáporná" };
  return { money: reading.money };
}

export type ManualItemValues = { name: string; price: string; taxId: TaxId | null };

export function checkManualItem(values: ManualItemValues): {
  errors: Partial<Record<keyof ManualItemValues, string>>;
  item: { name: string; price: Money; taxId: TaxId } | null;
} {
  const errors: Partial<Record<keyof ManualItemValues, string>> = {};
  const name = values.name.trim();
  if (name === "") errors.name = "Zadejte název položky";
  const reading = readAmount(values.price);
  if (!reading.ok) errors.price = "Zadejte platnou cenu";
  else if (toMinorUnits(reading.money) <= 0) errors.price = "Cena musí být větší než nula";
  if (values.taxId === null) errors.taxId = "Vyberte sazbu DPH";
  if (Object.keys(errors).length > 0 || !reading.ok || values.taxId === null) return { errors, item: null };
  return { errors, item: { name, price: reading.money, taxId: values.taxId } };
}
