import { z } from "zod";
import { commands } from "../bindings";
import { MoneySchema, toMinorUnits, type Money } from "./currency";
import {
  CartIdSchema,
  CartItemIdSchema,
  CustomerIdSchema,
  PaymentIdSchema,
  ProductIdSchema,
  SaleIdSchema,
  VoucherIdSchema,
  type CartId,
  type CartItemId,
  type CustomerId,
  type PaymentId,
  type ProductId,
  type SaleId,
  type SaleItemId,
  type TaxId,
  type VoucherId,
} from "./ids";
import { TerminalStatusSchema } from "./payments";
import { TransactionTypeSchema } from "./sales";
import { idNameRefSchema } from "./schema";
import { plain, unchecked, unit, unwrap } from "./wrap";

const itemBase = { id: CartItemIdSchema, name: z.string(), unitPriceGross: MoneySchema, totalPriceGross: MoneySchema };
export const CartItemSchema = z.discriminatedUnion("itemType", [
  z.object({
    itemType: z.literal("PRODUCT"),
    ...itemBase,
    productId: ProductIdSchema,
    quantity: z.number().min(0),
    taxRate: z.number().min(0),
  }),
  z.object({ itemType: z.literal("MANUAL"), ...itemBase, quantity: z.number(), taxRate: z.number() }),
  // The voucher's own rate: a single-purpose voucher's VAT is charged at it when it is sold.
  z.object({ itemType: z.literal("VOUCHER"), ...itemBase, productId: ProductIdSchema, quantity: z.number(), taxRate: z.number() }),
]);

const paymentBase = {
  paymentId: PaymentIdSchema,
  amount: MoneySchema,
  parentPaymentId: PaymentIdSchema.nullable(),
  originalAmount: MoneySchema.nullable(),
};
export const CartPaymentSchema = z.discriminatedUnion("method", [
  z.object({ method: z.literal("CASH"), ...paymentBase }),
  z.object({ method: z.literal("CREDIT"), ...paymentBase }),
  z.object({ method: z.literal("VOUCHER"), ...paymentBase, voucherId: VoucherIdSchema }),
  z.object({ method: z.literal("QR"), ...paymentBase, vs: z.string().nullable() }),
  z.object({
    method: z.literal("CARD"),
    ...paymentBase,
    externalId: z.string(),
    terminalStatus: TerminalStatusSchema,
    message: z.string().nullable(),
  }),
]);

/** A card request of the cart whose answer never came: the register is still finding out. */
export const CartCardAttemptSchema = z.object({
  kind: z.string(), // "PAYMENT" or "REFUND"
  amount: MoneySchema,
  createdAt: z.string(),
  trouble: z.string().nullable(),
  // The service holds the request (it is still working on it): decided by then at the latest.
  heldUntil: z.string().nullable().default(null),
});

export const CartSchema = z.object({
  id: CartIdSchema,
  transactionType: TransactionTypeSchema.default("SALE"),
  parentSale: idNameRefSchema(SaleIdSchema).nullable().default(null),
  customer: idNameRefSchema(CustomerIdSchema).nullable(),
  items: z.array(CartItemSchema),
  payments: z.array(CartPaymentSchema),
  remainingAmountGross: MoneySchema,
  totalPaidGross: MoneySchema,
  totalPriceGross: MoneySchema,
  cardAttempts: z.array(CartCardAttemptSchema).default([]),
});
export type Cart = z.infer<typeof CartSchema>;

export const findCart = () => plain(commands.findCart(), CartSchema, "Chyba validace: ");

export type NewCartPayment =
  | { method: "CASH" | "CARD" | "CREDIT" | "QR"; amount: Money }
  | { method: "VOUCHER"; amount: Money; voucherId: VoucherId };
export type NewFreeRefundPayment =
  | { method: "CASH" | "CREDIT"; amount: Money }
  | { method: "QR"; amount: Money; iban: string | null; vs: string | null; message: string | null };

// A result that is no payment id fails with the schema's own error.
const paymentId = (call: ReturnType<typeof commands.addCartPayment>): Promise<PaymentId> => unwrap(call, PaymentIdSchema);

export const addCartPayment = (payment: NewCartPayment) =>
  paymentId(commands.addCartPayment({ ...payment, amount: toMinorUnits(payment.amount) } as never));
export const addFreeRefundPaymentToCart = (payment: NewFreeRefundPayment) =>
  paymentId(commands.addFreeRefundPaymentToCart({ ...payment, amount: toMinorUnits(payment.amount) } as never));
export const addSaleRefundPaymentToCart = (payment: { originalPaymentId: PaymentId; amount: Money }) =>
  paymentId(
    commands.addSaleRefundPaymentToCart({
      originalPaymentId: payment.originalPaymentId,
      amount: toMinorUnits(payment.amount),
    }),
  );

export const addManualToCart = (name: string, unitPriceGross: Money, taxId: TaxId) =>
  unit(commands.addManualToCart(name, toMinorUnits(unitPriceGross), taxId));
export const addVoucherToCart = (productId: ProductId, priceGross: Money | null) =>
  unit(commands.addVoucherToCart(productId, priceGross === null ? null : toMinorUnits(priceGross)));
export const addProductToCart = (productId: ProductId) => unit(commands.addProductToCart(productId));
export const addRefundItemToCart = (saleItemId: SaleItemId, quantity: number) =>
  unit(commands.addRefundItemToCart(saleItemId, quantity));
export const removeCartItem = (itemId: CartItemId) => unit(commands.removeCartItem(itemId));
export const updateCartQuantity = (itemId: CartItemId, quantity: number) =>
  unit(commands.updateCartQuantity(itemId, quantity));
export const clearCart = () => unit(commands.clearCart());
export const removeCartPayment = (paymentId: PaymentId) => unit(commands.removeCartPayment(paymentId));
export const setCartCustomer = (customerId: CustomerId) => unit(commands.setCartCustomer(customerId));
export const removeCartCustomer = () => unit(commands.removeCartCustomer());
export const startRefundMode = (parentSaleId: SaleId | null) => unit(commands.startRefundMode(parentSaleId));
export const cancelRefundMode = () => unit(commands.cancelRefundMode());
export const takeOverCart = (cartId: CartId) => unit(commands.takeOverCart(cartId));

// The refusal is shown as text even when the bridge hands over an object.
export const parkActiveCart = async (): Promise<void> => {
  await unwrap(commands.parkActiveCart(), z.unknown(), {
    refused: (e: unknown) => new Error(typeof e === "object" && e !== null ? JSON.stringify(e) : String(e)),
  });
};

export const getParkedCarts = () => unchecked(commands.getParkedCarts());
