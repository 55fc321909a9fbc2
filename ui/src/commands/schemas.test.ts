import { afterEach, describe, expect, it } from "vitest";
import { z } from "zod";
import { commands } from "../bindings";
import { BankTransactionSchema } from "./bank";
import { CartSchema } from "./cart";
import { toMinorUnits } from "./currency";
import { SaleIdSchema, UserIdSchema } from "./ids";
import { ProductSchema } from "./products";
import { SaleDetailSchema } from "./sales";
import { numericInputSchema } from "./schema";
import { UserSchema } from "./users";
import { findVoucherByCode, VoucherSchema } from "./vouchers";
import { CommandExecutionError, ValidationError, wrapCommand } from "./wrap";

const ID = "0190b2c4-7d1e-7a3b-9c4d-5e6f7a8b9c0d";
const ID2 = "0190b2c4-7d1e-7a3b-8c4d-5e6f7a8b9c0e";

function fakeBridge(answer: (command: string, args: unknown) => Promise<unknown>) {
  (globalThis as unknown as { window: unknown }).window = {
    __TALMENO__: { invoke: (command: string, args: unknown) => answer(command, args) },
  };
}
afterEach(() => {
  delete (globalThis as unknown as { window?: unknown }).window;
});

describe("identifier schemas", () => {
  it.each([
    { id: ID, ok: true },
    { id: ID.toUpperCase(), ok: true },
    { id: "00000000-0000-0000-0000-000000000000", ok: true },
    { id: "ffffffff-ffff-ffff-ffff-ffffffffffff", ok: true },
    { id: "FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF", ok: true },
    { id: "0190b2c4-7d1e-1a3b-bc4d-5e6f7a8b9c0d", ok: true }, // version 1, variant b
    { id: "0190b2c4-7d1e-8a3b-ac4d-5e6f7a8b9c0d", ok: true }, // version 8
    { id: "0190b2c4-7d1e-0a3b-9c4d-5e6f7a8b9c0d", ok: false }, // version 0
    { id: "0190b2c4-7d1e-9a3b-9c4d-5e6f7a8b9c0d", ok: false }, // version 9
    { id: "0190b2c4-7d1e-7a3b-7c4d-5e6f7a8b9c0d", ok: false }, // variant 7
    { id: "0190b2c4-7d1e-7a3b-cc4d-5e6f7a8b9c0d", ok: false }, // variant c
    { id: "0190b2c47d1e7a3b9c4d5e6f7a8b9c0d", ok: false }, // no hyphens
    { id: `${ID}0`, ok: false },
    { id: ` ${ID}`, ok: false },
    { id: "0190b2c4-7d1e-7a3b-9c4d-5e6f7a8b9c0g", ok: false },
    { id: "", ok: false },
    { id: "abc", ok: false },
  ])("$id → $ok", ({ id, ok }) => {
    expect(UserIdSchema.safeParse(id).success).toBe(ok);
    expect(SaleIdSchema.safeParse(id).success).toBe(ok);
  });
});

describe("result schemas", () => {
  const voucher = {
    id: ID,
    code: "ABCD1234",
    productId: ID2,
    issuedSaleItemId: ID,
    initialValue: 50000,
    remainingValue: 20000,
    status: "ACTIVE",
    createdAt: "2026-03-01T10:00:00.123Z",
    expiresAt: null,
  };

  it.each([
    { status: "ACTIVE", ok: true },
    { status: "REDEEMED", ok: true },
    { status: "CANCELED", ok: true },
    { status: "EXPIRED", ok: true },
    { status: "CANCELLED", ok: false },
    { status: "active", ok: false },
    { status: "USED", ok: false },
  ])("a voucher with status $status validates: $ok", ({ status, ok }) => {
    expect(VoucherSchema.safeParse({ ...voucher, status }).success).toBe(ok);
  });

  it("turns times into dates and amounts into money, and needs nullable keys present", () => {
    const parsed = VoucherSchema.parse(voucher);
    expect(parsed.createdAt).toBeInstanceOf(Date);
    expect(parsed.createdAt.toISOString()).toBe("2026-03-01T10:00:00.123Z");
    expect(toMinorUnits(parsed.remainingValue)).toBe(20000);
    const { expiresAt: _dropped, ...withoutExpiry } = voucher;
    expect(VoucherSchema.safeParse(withoutExpiry).success).toBe(false);
  });

  it("drops keys it does not declare", () => {
    const parsed = UserSchema.parse({ id: ID, name: "Eva", role: "CASHIER", isArchived: false, pinHash: "x" });
    expect(Object.keys(parsed).sort()).toEqual(["id", "isArchived", "name", "role"]);
  });

  it.each([
    { name: "user without isArchived", schema: UserSchema, value: { id: ID, name: "Eva", role: "MANAGER" }, key: "isArchived", expected: false },
    {
      name: "service without isArchived",
      schema: ProductSchema,
      value: { type: "SERVICE", id: ID, name: "Střih", priceGross: 30000, taxId: ID, categoryId: null, priority: null },
      key: "isArchived",
      expected: false,
    },
    {
      name: "product without isArchived",
      schema: ProductSchema,
      value: { type: "VOUCHER", id: ID, name: "Poukaz", priceGross: 30000, taxId: ID, categoryId: null, priority: null, isVariablePrice: false },
      key: "isArchived",
      expected: false,
    },
    {
      name: "cart without transactionType",
      schema: CartSchema,
      value: { id: ID, customer: null, items: [], payments: [], remainingAmountGross: 0, totalPaidGross: 0, totalPriceGross: 0 },
      key: "transactionType",
      expected: "SALE",
    },
    {
      name: "cart without parentSale",
      schema: CartSchema,
      value: { id: ID, customer: null, items: [], payments: [], remainingAmountGross: 0, totalPaidGross: 0, totalPriceGross: 0 },
      key: "parentSale",
      expected: null,
    },
  ])("$name reads $key as $expected", ({ schema, value, key, expected }) => {
    const parsed = (schema as z.ZodType).parse(value) as Record<string, unknown>;
    expect(parsed[key]).toBe(expected);
  });

  it.each([
    { role: "MANAGER", ok: true },
    { role: "CASHIER", ok: true },
    { role: "manager", ok: false },
    { role: "ADMIN", ok: false },
  ])("user role $role: $ok", ({ role, ok }) => {
    expect(UserSchema.safeParse({ id: ID, name: "Eva", role }).success).toBe(ok);
  });

  it.each([
    { id: "1234567890", ok: true }, // the bank's numeric movement id
    { id: "a".repeat(40), ok: true }, // an imported movement's hexadecimal id
    { id: ID, ok: true },
  ])("a bank movement with id $id validates", ({ id, ok }) => {
    const movement = {
      id,
      date: "2026-03-01",
      amount: 12300,
      currency: "CZK",
      vs: "123",
      ks: null,
      ss: null,
      senderAccount: null,
      messageForRecipient: null,
      matchedAmount: 0,
      matchStatus: "UNMATCHED",
      matches: [],
      account: "2900123456",
      isOwnAccount: true,
      reverses: null,
      reversedBy: null,
    };
    expect(BankTransactionSchema.safeParse(movement).success).toBe(ok);
  });

  it("tells sale lines apart by itemType and refuses an unknown one", () => {
    const base = {
      id: ID,
      sequenceNumber: "PRO-01-2026-0001",
      timestamp: "2026-03-01T10:00:00Z",
      totalAmount: 100,
      transactionType: "SALE",
      parentSale: null,
      cashier: { id: ID, name: "Eva" },
      closure: { id: ID, name: "UZ-01-2026-0001" },
      customer: null,
      notes: null,
      childSales: [],
      payments: [],
      issuedVouchers: [],
    };
    const line = { id: ID, saleId: ID, name: "Káva", quantity: 1, unitPriceGross: 100, taxRate: 21 };
    expect(SaleDetailSchema.safeParse({ ...base, items: [{ itemType: "MANUAL", ...line }] }).success).toBe(true);
    expect(SaleDetailSchema.safeParse({ ...base, items: [{ itemType: "OTHER", ...line }] }).success).toBe(false);
    expect(SaleDetailSchema.safeParse({ ...base, items: [{ itemType: "MANUAL", ...line, taxRate: -1 }] }).success).toBe(false);
  });
});

describe("numericInputSchema", () => {
  const schema = numericInputSchema();
  it.each([
    { value: 12, message: null },
    { value: "12,5", message: null },
    { value: "0", message: null },
    { value: "", message: "Hodnota je povinná" },
    { value: "abc", message: "Hodnota musí být nezáporná" },
    { value: -1, message: "Hodnota musí být nezáporná" },
    { value: "-3", message: "Hodnota musí být nezáporná" },
  ])("$value → $message", ({ value, message }) => {
    const r = schema.safeParse(value);
    expect(r.success ? null : r.error.issues[0]?.message).toBe(message);
  });
});

describe("wrapCommand", () => {
  const getUsers = wrapCommand(commands.getUsers, z.array(UserSchema));

  it("throws the back end's text unchanged as CommandExecutionError", async () => {
    fakeBridge(() => Promise.reject("Authentication failed"));
    const err = await getUsers().catch((e: unknown) => e);
    expect(err).toBeInstanceOf(CommandExecutionError);
    expect((err as Error).name).toBe("CommandExecutionError");
    expect((err as Error).message).toBe("Authentication failed");
    expect((err as CommandExecutionError).error).toBe("Authentication failed");
  });

  it("refuses a result that does not match, as ValidationError", async () => {
    fakeBridge(() => Promise.resolve([{ id: "not-a-uuid", name: "Eva", role: "CASHIER" }]));
    const err = await getUsers().catch((e: unknown) => e);
    expect(err).toBeInstanceOf(ValidationError);
    expect((err as Error).name).toBe("ValidationError");
    expect((err as Error).message.startsWith("Chyba validace: ")).toBe(true);
  });

  it("passes a failure of the bridge itself through as it was raised", async () => {
    const failure = new Error("no answer");
    fakeBridge(() => Promise.reject(failure));
    await expect(getUsers()).rejects.toBe(failure);
  });

  it("returns the checked value, and null stays null where the schema allows it", async () => {
    fakeBridge(() => Promise.resolve([{ id: ID, name: "Eva", role: "CASHIER" }]));
    expect(await getUsers()).toEqual([{ id: ID, name: "Eva", role: "CASHIER", isArchived: false }]);
    fakeBridge(() => Promise.resolve(null));
    expect(await findVoucherByCode("NOPE")).toBeNull();
  });
});
