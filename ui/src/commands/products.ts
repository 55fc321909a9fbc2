import { queryOptions } from "@tanstack/react-query";
import { z } from "zod";
import { commands, type ProductSearchQuery } from "../bindings";
import { assertNever } from "./assert";
import { MoneySchema, toMinorUnits, type Money } from "./currency";
import { CategoryIdSchema, ProductIdSchema, TaxIdSchema, type CategoryId, type ProductId, type TaxId } from "./ids";
import { idNameRefSchema } from "./schema";
import { plain, unit, wrapCommand } from "./wrap";

export const ProductTypeSchema = z.enum(["GOODS", "SERVICE", "VOUCHER"]);
export type ProductType = z.infer<typeof ProductTypeSchema>;

const common = {
  id: ProductIdSchema,
  name: z.string().min(1, "Název produktu nesmí být prázdný"),
  priceGross: MoneySchema,
  categoryId: CategoryIdSchema.nullable(),
  priority: z.number().nullable(),
  isArchived: z.boolean().default(false),
};
export const ProductSchema = z.discriminatedUnion("type", [
  z.object({
    type: z.literal("GOODS"),
    ...common,
    taxId: TaxIdSchema,
    plu: z.string().nullable(),
    sku: z.string().nullable(),
    ean: z.string().nullable(),
  }),
  z.object({ type: z.literal("VOUCHER"), ...common, isVariablePrice: z.boolean(), taxId: TaxIdSchema }),
  // A service is sold by name and price alone: goods without shop codes.
  z.object({ type: z.literal("SERVICE"), ...common, taxId: TaxIdSchema }),
]);
export type Product = z.infer<typeof ProductSchema>;

export const ProductPageSchema = z.object({ items: z.array(ProductSchema), nextCursor: z.string().nullable() });

export const searchProducts = (filter: ProductSearchQuery, cursor: string | null, limit: number) =>
  plain(commands.searchProducts(filter, cursor, limit), ProductPageSchema, "Chyba validace: ");
export const findProduct = wrapCommand(commands.findProduct, ProductSchema.nullable());
export const findProductsByCode = (code: string) =>
  plain(commands.findProductsByCode(code), z.array(ProductSchema), "Chyba validace: ");
export const productQuery = (id: ProductId) => queryOptions({ queryKey: ["product", id], queryFn: () => findProduct(id) });
export const VoucherProductOptionSchema = idNameRefSchema(ProductIdSchema);
export const getVoucherProductsForSelect = () =>
  plain(commands.getVoucherProductsForSelect(), z.array(VoucherProductOptionSchema), "Chyba validace produktů poukazů: ");

export type GoodsInput = {
  name: string;
  priceGross: Money;
  taxId: TaxId;
  categoryId: CategoryId | null;
  priority: number | null;
  plu: string | null;
  sku: string | null;
  ean: string | null;
};
export type ServiceInput = Omit<GoodsInput, "plu" | "sku" | "ean">;
export type VoucherProductInput = {
  name: string;
  priceGross: Money;
  categoryId: CategoryId | null;
  priority: number | null;
  taxId: TaxId;
  isVariablePrice?: boolean;
};

const goodsDto = <T extends ServiceInput>(d: T) => ({ ...d, priceGross: toMinorUnits(d.priceGross) });
const voucherDto = (d: VoucherProductInput) => ({
  ...d,
  priceGross: toMinorUnits(d.priceGross),
  isVariablePrice: d.isVariablePrice ?? false,
});

export const addGoods = (data: GoodsInput) => unit(commands.addGoods(goodsDto(data)));
export const updateGoods = (id: ProductId, data: GoodsInput) => unit(commands.updateGoods(id, goodsDto(data)));
export const addService = (data: ServiceInput) => unit(commands.addService(goodsDto(data)));
export const updateService = (id: ProductId, data: ServiceInput) => unit(commands.updateService(id, goodsDto(data)));
export const addVoucher = (data: VoucherProductInput) => unit(commands.addVoucher(voucherDto(data)));
export const updateVoucher = (id: ProductId, data: VoucherProductInput) =>
  unit(commands.updateVoucher(id, voucherDto(data)));
export const archiveProduct = (id: ProductId) => unit(commands.archiveProduct(id));

export function productTypeLabel(type: ProductType): string {
  switch (type) {
    case "GOODS":
      return "Zboží";
    case "SERVICE":
      return "Služba";
    case "VOUCHER":
      return "Poukaz";
    default:
      return assertNever(type);
  }
}
