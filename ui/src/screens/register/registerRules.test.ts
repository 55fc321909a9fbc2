import { describe, expect, it } from "vitest";
import type { Cart } from "../../commands/cart";
import { moneyFromMinorUnits, toMinorUnits, type Money } from "../../commands/currency";
import type { CartItemId, PaymentId, ProductId, SaleId, SaleItemId, VoucherId } from "../../commands/ids";
import type { SaleDetail } from "../../commands/sales";
import { makeFormatter } from "../../shell/formatters";
import { checkManualItem, checkVoucherValue, listedProducts, productCodes, voucherBadge } from "./productRules";
import {
  heldHourClause,
  cardRowAction,
  cartActions,
  cartFlags,
  cashFigures,
  cashStep,
  checkCreditAmount,
  checkVoucherAmount,
  cardOffReason,
  cardServiceNote,
  creditMaximum,
  earlierReturns,
  EMPTY_CART,
  NO_KEYS,
  methodColumns,
  nextKeyRun,
  payoutAmount,
  payoutOverMaximum,
  paymentMethodChoices,
  readPositiveAmount,
  receiptLineStates,
  receiptPaymentStates,
  refundLineLimits,
  registerMode,
  voucherBalanceLeft,
  voucherMaximum,
} from "./registerRules";

const m = (minor: number) => moneyFromMinorUnits(minor);
const minor = (money: Money) => toMinorUnits(money);
const fmt = makeFormatter("cs-CZ");
const nb = (s: string) => s.replace(/\s/g, " ");

const PRODUCT = "0193a1b2-0000-7000-8000-0000000000a1" as ProductId;
const OTHER = "0193a1b2-0000-7000-8000-0000000000a2" as ProductId;
const SALE = "0193a1b2-0000-7000-8000-0000000000b1" as SaleId;
const LINE = (n: number) => `0193a1b2-0000-7000-8000-0000000001${String(n).padStart(2, "0")}` as SaleItemId;
const PAY = (n: number) => `0193a1b2-0000-7000-8000-0000000002${String(n).padStart(2, "0")}` as PaymentId;

function cart(over: Partial<Cart>): Cart {
  return { ...EMPTY_CART, ...over };
}

const productLine = (quantity: number, price = 10000, productId = PRODUCT) => ({
  itemType: "PRODUCT" as const,
  id: `0193a1b2-0000-7000-8000-00000000c${String(quantity).padStart(3, "0")}` as CartItemId,
  name: "Hrnek",
  productId,
  quantity,
  taxRate: 21,
  unitPriceGross: m(price),
  totalPriceGross: m(price * quantity),
});

describe("cart flags and modes", () => {
  it.each([
    { name: "empty sale", over: {}, mode: "sale", refund: false, saleRefund: false, missing: false, paid: false },
    {
      name: "paid sale",
      over: { totalPriceGross: m(100), remainingAmountGross: m(0) },
      mode: "sale",
      refund: false,
      saleRefund: false,
      missing: false,
      paid: true,
    },
    {
      // A payment kept after every line went: nothing due, but nothing to close either.
      name: "payment without lines",
      over: { totalPriceGross: m(0), remainingAmountGross: m(0), totalPaidGross: m(100) },
      mode: "sale",
      refund: false,
      saleRefund: false,
      missing: false,
      paid: false,
    },
    {
      name: "free refund",
      over: { transactionType: "REFUND" as const },
      mode: "freeRefund",
      refund: true,
      saleRefund: false,
      missing: true,
      paid: false,
    },
    {
      name: "free refund with customer",
      over: { transactionType: "REFUND" as const, customer: { id: "c" as never, name: "Jan" } },
      mode: "freeRefund",
      refund: true,
      saleRefund: false,
      missing: false,
      paid: false,
    },
    {
      name: "refund against receipt",
      over: { transactionType: "REFUND" as const, parentSale: { id: SALE, name: "P-1-0001" } },
      mode: "saleRefund",
      refund: true,
      saleRefund: true,
      missing: false,
      paid: false,
    },
  ])("$name", ({ over, mode, refund, saleRefund, missing, paid }) => {
    const c = cart(over);
    expect(registerMode(c)).toBe(mode);
    expect(cartFlags(c)).toEqual({ isRefund: refund, isSaleRefund: saleRefund, customerMissing: missing, fullyPaid: paid });
  });

  it("offers a refund only from an empty sale cart", () => {
    expect(cartActions(cart({})).offerRefund).toBe(true);
    expect(cartActions(cart({ items: [productLine(1)] })).offerRefund).toBe(false);
    expect(cartActions(cart({ payments: [{ method: "CASH", paymentId: PAY(1), amount: m(1), parentPaymentId: null, originalAmount: null }] })).offerRefund).toBe(false);
    expect(cartActions(cart({ transactionType: "REFUND" })).offerRefund).toBe(false);
  });
});

describe("payment method row", () => {
  it.each([
    { type: "SALE" as const, customer: false, iban: null, online: true, shown: ["CASH", "CARD", "VOUCHER"], disabled: [] },
    { type: "SALE" as const, customer: true, iban: "CZ65", online: false, shown: ["CASH", "CARD", "CREDIT", "QR", "VOUCHER"], disabled: ["CARD"] },
    { type: "SALE" as const, customer: false, iban: "", online: true, shown: ["CASH", "CARD", "VOUCHER"], disabled: [] },
    { type: "REFUND" as const, customer: true, iban: "CZ65", online: true, shown: ["CASH", "CARD", "CREDIT", "QR"], disabled: [] },
  ])("$type customer=$customer iban=$iban online=$online", ({ type, customer, iban, online, shown, disabled }) => {
    const choices = paymentMethodChoices({ type, hasCustomer: customer, merchantIban: iban, terminalOnline: online });
    expect(choices.map((c) => c.method)).toEqual(shown);
    expect(choices.filter((c) => c.disabled).map((c) => c.method)).toEqual(disabled);
  });

  it.each([
    { status: "PENDING" as const, action: "cancel" },
    { status: "PAID" as const, action: "removePaid" },
    { status: "FAILED" as const, action: "remove" },
    { status: "CANCELED" as const, action: "remove" },
    { status: "EXPIRED" as const, action: "remove" },
  ])("a $status card row offers $action", ({ status, action }) => {
    expect(cardRowAction(status)).toBe(action);
  });
});

describe("cash arithmetic", () => {
  it.each([
    { received: "500", returned: "", due: 34950, net: 50000, change: 15050, notice: "over", difference: 15050 },
    { received: "500", returned: "150,50", due: 34950, net: 34950, change: 15050, notice: "full", difference: 0 },
    { received: "200", returned: "", due: 34950, net: 20000, change: 0, notice: "partial", difference: -14950 },
    { received: "100", returned: "100", due: 34950, net: 0, change: 0, notice: "invalid", difference: -34950 },
    // Nothing typed yet: nothing to say.
    { received: "", returned: "", due: 34950, net: 0, change: 0, notice: "none", difference: -34950 },
    { received: "", returned: "", due: 34950, undecided: true, net: 0, change: 0, notice: "none", difference: -34950 },
    { received: "", returned: "20", due: 34950, net: -2000, change: 0, notice: "invalid", difference: -36950 },
    { received: "abc", returned: "", due: 1000, net: 0, change: 0, notice: "refused", difference: -1000 },
    { received: "-50", returned: "", due: 1000, net: 0, change: 0, notice: "refused", difference: -1000 },
    { received: "50", returned: "60", due: 1000, net: -1000, change: 4000, notice: "invalid", difference: -2000 },
    // Until the cashier has had a say in the change, an empty returned field is the whole change.
    { received: "500", returned: "", due: 34950, undecided: true, net: 34950, change: 15050, notice: "full", difference: 0 },
    { received: "200", returned: "", due: 34950, undecided: true, net: 20000, change: 0, notice: "partial", difference: -14950 },
    { received: "500", returned: "100", due: 34950, undecided: true, net: 40000, change: 15050, notice: "over", difference: 5050 },
    // Received money is bounded: a million crowns at most; past it (a code read in as a number)
    // nothing counts, so no change is worked out from it.
    { received: "1000000", returned: "", due: 990, undecided: true, net: 990, change: 99999010, notice: "full", difference: 0 },
    { received: "1000000,01", returned: "", due: 990, undecided: true, net: 0, change: 0, notice: "tooMuch", difference: -990 },
    { received: "8594000300001,10", returned: "", due: 990, undecided: true, net: 0, change: 0, notice: "tooMuch", difference: -990 },
    { received: "8594000300001", returned: "", due: 990, net: 0, change: 0, notice: "tooMuch", difference: -990 },
    // A code the scanner typed is not an amount, however small its number.
    { received: "123456", returned: "", due: 990, undecided: true, scanned: true, net: 0, change: 0, notice: "scanned", difference: -990 },
  ])("received $received, returned $returned on $due", ({ received, returned, due, undecided, scanned, net, change, notice, difference }) => {
    const f = cashFigures(received, returned, m(due), undecided !== true, scanned === true);
    expect({ net: minor(f.net), change: minor(f.change), notice: f.notice, difference: minor(f.difference) }).toEqual({
      net,
      change,
      notice,
      difference,
    });
  });
});

describe("a cash field holding no amount", () => {
  // The change filled in as 36,00 and 30 typed after it, a price label's dash, the currency.
  it.each([
    { received: "200", returned: "36,0030", field: "returned", error: "Částka může mít nejvýše dvě desetinná místa" },
    { received: "200", returned: "30,-", field: "returned", error: "Zadejte částku číslem, například 30 nebo 30,50" },
    { received: "200", returned: "30 Kč", field: "returned", error: "Zadejte částku číslem, například 30 nebo 30,50" },
    { received: "200", returned: "-30", field: "returned", error: "Částka nesmí být záporná" },
    { received: "200 Kč", returned: "", field: "received", error: "Zadejte částku číslem, například 30 nebo 30,50" },
    { received: "200,005", returned: "", field: "received", error: "Částka může mít nejvýše dvě desetinná místa" },
  ])("$field $received / $returned is refused under the field and records nothing", ({ received, returned, field, error }) => {
    for (const decided of [true, false]) {
      const f = cashFigures(received, returned, m(16400), decided);
      expect(f.notice).toBe("refused");
      expect(field === "received" ? f.receivedError : f.returnedError).toBe(error);
      expect(field === "received" ? f.returnedError : f.receivedError).toBeNull();
      expect(cashStep(received, returned, m(16400), decided)).toEqual({ kind: "none" });
    }
  });

  it("an amount typed whole is read, with a comma or a point and spaces between thousands", () => {
    expect(cashFigures("1 200", "36,00", m(116400)).notice).toBe("full");
    expect(cashFigures("200", "36.00", m(16400)).notice).toBe("full");
    expect(cashFigures("200", "36,00", m(16400)).returnedError).toBeNull();
  });
});

describe("the cash panel's Enter on a refused amount", () => {
  it.each([
    { received: "2000000", scanned: false },
    { received: "123456", scanned: true },
  ])("$received (scanned: $scanned) records nothing", ({ received, scanned }) => {
    expect(cashStep(received, "", m(990), false, scanned)).toEqual({ kind: "none" });
    expect(cashStep(received, "5", m(990), true, scanned)).toEqual({ kind: "none" });
  });

  it("a banknote over the due is recorded at the first Enter, its change undecided or kept", () => {
    const recorded = (step: ReturnType<typeof cashStep>) => (step.kind === "record" ? minor(step.amount) : null);
    expect(recorded(cashStep("620", "", m(49950), false))).toBe(49950);
    expect(recorded(cashStep("620", "", m(49950), true))).toBe(62000);
  });
});

describe("keys at a scanner's pace", () => {
  // Each key: the field's text after it and the milliseconds since the first.
  const typed = (keys: [string, number][]) => keys.reduce((run, [text, at]) => nextKeyRun(run, text, at), NO_KEYS);
  const fast = (code: string, gap = 5): [string, number][] => [...code].map((_, i) => [code.slice(0, i + 1), i * gap]);
  it.each<{ what: string; keys: [string, number][]; scanned: boolean }>([
    { what: "an EAN-13 read by the scanner", keys: fast("8594000300001"), scanned: true },
    { what: "six digits in a burst", keys: fast("123456"), scanned: true },
    { what: "five digits in a burst", keys: fast("12345"), scanned: false },
    { what: "digits at a person's pace", keys: fast("8594000300001", 120), scanned: false },
    { what: "an amount with its separator, however fast", keys: fast("1234,50"), scanned: false },
    { what: "a burst that pauses half way", keys: [...fast("123"), ["1234", 400], ["12345", 405], ["123456", 410]], scanned: false },
    { what: "a digit typed after the scan", keys: [...fast("123456"), ["1234567", 2000]], scanned: true },
    { what: "the scan deleted by a key", keys: [...fast("123456"), ["12345", 2000]], scanned: false },
    { what: "the scan replaced by a typed amount", keys: [...fast("123456"), ["5", 2000], ["50", 2200]], scanned: false },
  ])("$what: scanned $scanned", ({ keys, scanned }) => {
    expect(typed(keys).scanned).toBe(scanned);
  });
});

describe("typed payment amounts", () => {
  it.each([
    { typed: "12,50", minor: 1250 },
    { typed: "0,01", minor: 1 },
    { typed: "0", error: true },
    { typed: "", error: true },
    { typed: "abc", error: true },
    { typed: "12abc", error: true },
    { typed: "-5", error: true },
    { typed: "1,005", error: true },
  ])("card/QR amount $typed", ({ typed, minor: expected, error }) => {
    const r = readPositiveAmount(typed, "Zadejte platnou částku větší než 0");
    if (error) expect(r).toEqual({ error: "Zadejte platnou částku větší než 0" });
    else expect("money" in r && minor(r.money)).toBe(expected);
  });

  it("a voucher's balance in the cart is what its earlier payments there left of it", () => {
    const V = "0193a1b2-0000-7000-8000-0000000000c1" as VoucherId;
    const W = "0193a1b2-0000-7000-8000-0000000000c2" as VoucherId;
    const base = { parentPaymentId: null, originalAmount: null };
    const paid = (voucherId: VoucherId, amount: number, n: number) => ({
      method: "VOUCHER" as const,
      paymentId: `0193a1b2-0000-7000-8000-00000000${String(n).padStart(4, "0")}` as PaymentId,
      amount: m(amount),
      voucherId,
      ...base,
    });
    const cash = { method: "CASH" as const, paymentId: "0193a1b2-0000-7000-8000-000000009999" as PaymentId, amount: m(7000), ...base };
    const cases = [
      { payments: [], due: 30000, left: 20000, max: 20000 },
      { payments: [paid(V, 15000, 1)], due: 15000, left: 5000, max: 5000 },
      { payments: [paid(V, 15000, 1), paid(W, 3000, 2), cash], due: 4000, left: 5000, max: 4000 },
      { payments: [paid(V, 15000, 1), paid(V, 5000, 2)], due: 1000, left: 0, max: 0 },
      // A balance read before another cart used the voucher may be below what this cart took.
      { payments: [paid(V, 25000, 1)], due: 1000, left: 0, max: 0 },
    ];
    for (const c of cases) {
      const left = voucherBalanceLeft(V, m(20000), c.payments);
      expect(minor(left)).toBe(c.left);
      expect(minor(voucherMaximum(left, m(c.due)))).toBe(c.max);
    }
  });

  it("voucher amount starts at the smaller of balance and due, and refuses more", () => {
    const max = voucherMaximum(m(20000), m(15000));
    expect(minor(max)).toBe(15000);
    expect(minor(voucherMaximum(m(5000), m(15000)))).toBe(5000);
    const over = checkVoucherAmount("160", max, fmt.money);
    expect("error" in over && nb(over.error)).toBe("Částka nesmí překročit 150,00 Kč");
    for (const bad of ["", "abc", "0", "-1"]) expect(checkVoucherAmount(bad, max, fmt.money)).toEqual({ error: "Zadejte platnou částku" });
    const ok = checkVoucherAmount("150", max, fmt.money);
    expect("money" in ok && minor(ok.money)).toBe(15000);
  });

  it.each([
    { name: "sale within balance", typed: "50", due: 10000, balance: 6000, refund: false, result: 5000 },
    { name: "sale over balance", typed: "70", due: 10000, balance: 6000, refund: false, error: "Nedostatečný zůstatek kreditu (k dispozici: 60,00 Kč)" },
    { name: "sale, balance not read", typed: "1", due: 10000, balance: null, refund: false, error: "Nedostatečný zůstatek kreditu (k dispozici: 0 Kč)" },
    { name: "sale over due but within balance", typed: "120", due: 10000, balance: 50000, refund: false, error: "Nelze zadat více než 100,00 Kč" },
    { name: "refund up to due", typed: "100", due: 10000, balance: 0, refund: true, result: 10000 },
    { name: "refund over due", typed: "100,01", due: 10000, balance: 0, refund: true, error: "Nelze zadat více než 100,00 Kč" },
    { name: "zero", typed: "0", due: 10000, balance: 6000, refund: false, error: "Zadejte platnou částku větší než 0" },
  ])("credit: $name", ({ typed, due, balance, refund, result, error }) => {
    const r = checkCreditAmount(typed, { due: m(due), balance: balance === null ? null : m(balance), refund, formatMoney: fmt.money });
    if (error) expect("error" in r && nb(r.error)).toBe(error);
    else expect("money" in r && minor(r.money)).toBe(result);
  });

  it("credit maximum", () => {
    expect(minor(creditMaximum(m(10000), m(6000), false))).toBe(6000);
    expect(minor(creditMaximum(m(10000), null, false))).toBe(0);
    expect(minor(creditMaximum(m(10000), m(0), true))).toBe(10000);
  });

  it.each([
    { typed: "300", max: 30000, ok: 30000 },
    { typed: "300,01", max: 30000, ok: null },
    { typed: "0", max: 30000, ok: null },
    { typed: "", max: 30000, ok: null },
  ])("payout $typed within $max", ({ typed, max, ok }) => {
    const r = payoutAmount(typed, m(max));
    expect(r === null ? null : minor(r)).toBe(ok);
  });

  // Over its maximum the field says the maximum; text that is no amount is refused as such;
  // within it, or empty, it says nothing.
  it.each([
    { typed: "300,01", max: 30000, says: "Částka nesmí překročit 300,00 Kč" },
    { typed: "1000", max: 20000, says: "Částka nesmí překročit 200,00 Kč" },
    { typed: "0,01", max: 0, says: "Částka nesmí překročit 0,00 Kč" },
    { typed: "300", max: 30000, says: null },
    { typed: "0", max: 30000, says: null },
    { typed: "", max: 30000, says: null },
    { typed: "abc", max: 30000, says: "Zadejte platnou částku" },
    { typed: "30,-", max: 30000, says: "Zadejte platnou částku" },
    { typed: "36,0030", max: 30000, says: "Zadejte platnou částku" },
  ])("payout $typed over $max says $says", ({ typed, max, says }) => {
    const r = payoutOverMaximum(typed, m(max), fmt.money);
    expect(r === null ? null : nb(r)).toBe(says);
  });
});

describe("the card service's note", () => {
  it.each([
    { status: "FAILED", message: "Card declined", shown: "Platba kartou byla zamítnuta. Zpráva platební služby: Card declined" },
    { status: "EXPIRED", message: "Payment expired", shown: "Platbě kartou vypršela platnost. Zpráva platební služby: Payment expired" },
    { status: "CANCELED", message: " Cancelled at terminal ", shown: "Platba kartou byla zrušena. Zpráva platební služby: Cancelled at terminal" },
    { status: "PAID", message: "Approved", shown: "Platba kartou byla schválena. Zpráva platební služby: Approved" },
    { status: "PENDING", message: "Waiting", shown: "Platba čeká na terminál. Zpráva platební služby: Waiting" },
    { status: "FAILED", message: null, shown: null },
    { status: "FAILED", message: "  ", shown: null },
  ])("$status / $message", ({ status, message, shown }) => {
    expect(cardServiceNote(status, message)).toBe(shown);
  });
});

describe("product panel rules", () => {
  it.each([
    { values: { name: "  Oprava ", price: "25,50", taxId: "t" }, item: { name: "Oprava", price: 2550 } },
    { values: { name: " ", price: "25", taxId: "t" }, errors: { name: "Zadejte název položky" } },
    { values: { name: "X", price: "0", taxId: "t" }, errors: { price: "Cena musí být větší než nula" } },
    { values: { name: "X", price: "abc", taxId: "t" }, errors: { price: "Zadejte platnou cenu" } },
    { values: { name: "X", price: "12abc", taxId: "t" }, errors: { price: "Zadejte platnou cenu" } },
    { values: { name: "X", price: "-5", taxId: "t" }, errors: { price: "Cena musí být větší než nula" } },
    { values: { name: "X", price: "5", taxId: null }, errors: { taxId: "Vyberte sazbu DPH" } },
  ])("manual item $values.price", ({ values, item, errors }) => {
    const r = checkManualItem(values as never);
    if (item) expect(r.item && { name: r.item.name, price: minor(r.item.price) }).toEqual(item);
    else {
      expect(r.item).toBeNull();
      expect(r.errors).toEqual(errors);
    }
  });

  it.each([
    { typed: "", error: "Cena je povinná" },
    { typed: "abc", error: "Cena musí být číslo" },
    { typed: "12,345", error: "Cena může mít nejvýše dvě desetinná místa" },
    { typed: "-1", error: "Cena musí být nezáporná" },
    { typed: "0", minor: 0 },
    { typed: "200", minor: 20000 },
  ])("voucher value $typed", ({ typed, error, minor: expected }) => {
    const r = checkVoucherValue(typed);
    expect(r.error).toBe(error);
    if (!error) expect(r.money && minor(r.money)).toBe(expected);
  });

  it("lists what can be priced, and no vouchers in a refund", () => {
    const goods = { type: "GOODS", id: PRODUCT, name: "A", priceGross: m(1), taxId: "t", plu: null, sku: null, ean: "859" } as never;
    const voucher = { type: "VOUCHER", id: OTHER, name: "V", priceGross: m(1), taxId: "t", isVariablePrice: true } as never;
    const service = { type: "SERVICE", id: OTHER, name: "Střih", priceGross: m(1), taxId: "t", isArchived: false } as never;
    expect(listedProducts([goods, voucher, service], "sale")).toEqual([goods, voucher, service]);
    expect(listedProducts([goods, voucher, service], "refund")).toEqual([goods, service]);
    expect(productCodes({ ean: "859", sku: "", plu: "12" })).toBe("859 / 12");
    expect(productCodes({ ean: null, sku: null, plu: null })).toBe("-");
  });

  it("names a voucher by its VAT rate", () => {
    const taxes = [
      { id: "a" as never, name: "Nulová", rate: 0 },
      { id: "b" as never, name: "Základní", rate: 21 },
    ];
    expect(voucherBadge("a" as never, taxes)).toEqual({ label: "Víceúčelový (MPV)", color: "cyan" });
    expect(voucherBadge("b" as never, taxes)).toEqual({ label: "Jednoúčelový (21 %)", color: "orange" });
    expect(voucherBadge("c" as never, taxes)).toEqual({ label: "Poukaz", color: "violet" });
  });
});

describe("refund against a receipt", () => {
  const saleItem = (n: number, quantity: number, over: object = {}) => ({
    itemType: "PRODUCT" as const,
    id: LINE(n),
    saleId: SALE,
    name: "Hrnek",
    productId: PRODUCT,
    quantity,
    unitPriceGross: m(10000),
    taxRate: 21,
    ...over,
  });
  const receipt = (items: SaleDetail["items"], payments: SaleDetail["payments"] = []): SaleDetail =>
    ({ id: SALE, sequenceNumber: "P-1-0001", items, payments, childSales: [] }) as unknown as SaleDetail;
  const refundOf = (items: SaleDetail["items"]) => receipt(items);

  it("caps the plus button and the rest at the receipt less earlier returns", () => {
    const sold = receipt([saleItem(1, 3), saleItem(2, 1, { itemType: "MANUAL", name: "Oprava", productId: undefined })]);
    const c = cart({ transactionType: "REFUND", parentSale: { id: SALE, name: "P-1-0001" }, items: [productLine(1)] });
    const none = earlierReturns(sold, []);
    const [mug, repair] = receiptLineStates(sold, c, none);
    expect({ inCart: mug?.inCart, remaining: mug?.remaining }).toEqual({ inCart: 1, remaining: 2 });
    expect(repair?.remaining).toBe(1);
    expect(refundLineLimits(c, sold, none).get(productLine(1).id)).toBe(3);

    // One mug went back before, at the same price: what is left is 3 − 1, less the one in the cart.
    const before = earlierReturns(sold, [refundOf([saleItem(9, -1)])]);
    expect(before.get(LINE(1))).toBe(1);
    const [mugAfter] = receiptLineStates(sold, c, before);
    expect(mugAfter?.remaining).toBe(1);
    expect(refundLineLimits(c, sold, before).get(productLine(1).id)).toBe(2);

    // A fully returned line reads as returned even with nothing in the cart.
    const all = earlierReturns(sold, [refundOf([saleItem(9, -2)]), refundOf([saleItem(8, -1)])]);
    expect(receiptLineStates(sold, cart({}), all)[0]?.remaining).toBe(0);
  });

  it("matches lines by product and price, or by name and price", () => {
    const sold = receipt([saleItem(1, 2), saleItem(2, 2, { unitPriceGross: m(5000) })]);
    const returned = earlierReturns(sold, [refundOf([saleItem(9, -1, { unitPriceGross: m(5000) }), saleItem(8, -1, { productId: OTHER })])]);
    expect(returned.get(LINE(1))).toBeUndefined();
    expect(returned.get(LINE(2))).toBe(1);
  });

  it("presets a payout to the smaller of what is left and what is due", () => {
    const sold = receipt([saleItem(1, 5)], [
      { method: "CASH", id: PAY(1), amount: m(50000), allocatedAmount: m(50000), timestamp: new Date(), parentPaymentId: null },
    ] as SaleDetail["payments"]);
    const due300 = cart({ transactionType: "REFUND", parentSale: { id: SALE, name: "x" }, remainingAmountGross: m(30000) });
    const [cash] = receiptPaymentStates(sold, due300);
    expect({ left: minor(cash!.left), preset: minor(cash!.preset), here: minor(cash!.returnedHere) }).toEqual({
      left: 50000,
      preset: 30000,
      here: 0,
    });
    const partly = cart({
      ...due300,
      remainingAmountGross: m(30000),
      payments: [{ method: "CASH", paymentId: PAY(2), amount: m(40000), parentPaymentId: PAY(1), originalAmount: m(50000) }],
    });
    const [after] = receiptPaymentStates(sold, partly);
    expect({ left: minor(after!.left), preset: minor(after!.preset), here: minor(after!.returnedHere) }).toEqual({
      left: 10000,
      preset: 10000,
      here: 40000,
    });
  });

  it("offers of each receipt payment only what earlier refunds and this cart left of it", () => {
    const payment = (n: number, amount: number, parent: number | null, method = "CASH") =>
      ({
        method,
        id: PAY(n),
        amount: m(amount),
        allocatedAmount: m(parent === null ? amount : -amount),
        timestamp: new Date(),
        parentPaymentId: parent === null ? null : PAY(parent),
      }) as SaleDetail["payments"][number];
    // Paid 300 in cash and 200 more in cash; a card payment of 100 stays untouched.
    const sold = receipt([saleItem(1, 6)], [payment(1, 30000, null), payment(2, 20000, null), payment(3, 10000, null, "CARD")]);
    // Two earlier refunds: 100 and 50 back against the first cash payment, 200 against the second;
    // a transfer to credit names no receipt payment and takes nothing from any of them.
    const first = receipt([], [payment(11, 10000, 1), payment(12, 20000, 2)]);
    const second = receipt([], [payment(21, 5000, 1), payment(22, 7000, null, "CREDIT")]);
    const c = cart({
      transactionType: "REFUND",
      parentSale: { id: SALE, name: "x" },
      remainingAmountGross: m(40000),
      payments: [{ method: "CASH", paymentId: PAY(31), amount: m(2500), parentPaymentId: PAY(1), originalAmount: m(30000) }],
    });
    const states = receiptPaymentStates(sold, c, [first, second]);
    expect(
      states.map((s) => ({ before: minor(s.returnedBefore), here: minor(s.returnedHere), left: minor(s.left), preset: minor(s.preset) })),
    ).toEqual([
      { before: 15000, here: 2500, left: 12500, preset: 12500 },
      { before: 20000, here: 0, left: 0, preset: 0 },
      { before: 0, here: 0, left: 10000, preset: 10000 },
    ]);
  });
});

describe("the payment method buttons in a row", () => {
  it.each([
    { what: "five in a half of 1024 px, rows of three and two", count: 5, width: 426, scale: 1, cols: 3 },
    { what: "five in a wider row", count: 5, width: 560, scale: 1, cols: 5 },
    { what: "four in one row at 100 %", count: 4, width: 426, scale: 1, cols: 4 },
    { what: "four in two rows of two at 150 %", count: 4, width: 426, scale: 1.5, cols: 2 },
    { what: "three at 150 % in one row", count: 3, width: 426, scale: 1.5, cols: 3 },
    { what: "five at 150 % in rows of three and two", count: 5, width: 426, scale: 1.5, cols: 3 },
    { what: "all before the row is measured", count: 5, width: 0, scale: 1.5, cols: 5 },
  ])("$what", ({ count, width, scale, cols }) => {
    expect(methodColumns(count, width, scale)).toBe(cols);
  });
});

describe("why Karta is off", () => {
  const KEY_ERROR =
    "Uložený API klíč nelze přečíst: byl uložen pod jiným klíčem pokladny (například před obnovou zálohy na jiném počítači). Zadejte API klíč znovu v Nastavení – Platební terminál. Chyba dešifrování tokenu: x";
  const KEY_REASON = "Karta nejde použít: platební služba odmítla API klíč – zadejte jej znovu v Nastavení – Platební terminál.";
  const LIMIT_REASON =
    "Karta nejde použít: platební služba teď odmítá další požadavky, protože jich dostala příliš mnoho – počkejte chvíli, pokladna to zkusí znovu sama.";
  const SERVICE_REASON = "Karta nejde použít: platební služba hlásí chybu na své straně – zkuste to za chvíli znovu.";
  const UNREACHABLE_REASON = "Karta nejde použít: platební službu se nepodařilo zastihnout.";
  const base = { status: "success" as const, error: null, methods: 2, trouble: null, inFlight: false };
  const refused = (error: string) => ({ ...base, status: "error" as const, error, methods: 0 });
  it.each([
    { what: "offered", health: base, reason: null },
    { what: "still being read", health: { ...base, status: "pending" as const, methods: 0 }, reason: null },
    {
      what: "a key this PC cannot read",
      health: refused(KEY_ERROR),
      reason: "Karta nejde použít: uložený API klíč nelze přečíst – zadejte jej znovu v Nastavení – Platební terminál.",
    },
    { what: "a shop without a card terminal", health: refused("Mollie API token není nastaven."), reason: null },
    {
      what: "a key the service refuses (401)",
      health: refused("Platební služba odmítla API klíč (HTTP 401). Zadejte platný API klíč znovu v Nastavení – Platební terminál."),
      reason: KEY_REASON,
    },
    {
      what: "a key the service forbids (403)",
      health: refused("Platební služba odmítla API klíč (HTTP 403). Zadejte platný API klíč znovu v Nastavení – Platební terminál."),
      reason: KEY_REASON,
    },
    {
      what: "too many requests (429)",
      health: refused(
        "Platební služba Mollie teď odmítá další požadavky, protože jich dostala příliš mnoho (HTTP 429). Počkejte chvíli, pak to zkuste znovu.",
      ),
      reason: LIMIT_REASON,
    },
    {
      what: "the service's own error (500)",
      health: refused("Platební služba Mollie hlásí chybu na své straně (HTTP 500). Zkuste to za chvíli znovu."),
      reason: SERVICE_REASON,
    },
    {
      what: "a service that cannot be reached",
      health: refused("Spojení s platební službou Mollie selhalo: služba je nedostupná nebo neodpověděla."),
      reason: UNREACHABLE_REASON,
    },
    { what: "an answer without a card method", health: { ...base, methods: 0 }, reason: UNREACHABLE_REASON },
    {
      what: "an outage met by the cart's card money on its way",
      health: { ...base, trouble: "platební služba je nedostupná od 14:05", inFlight: true },
      reason: "Karta nejde použít: platební služba je nedostupná a platba kartou tohoto košíku se u ní ještě ověřuje.",
    },
    {
      what: "the cart's request met a refused key, the check passing still",
      health: {
        ...base,
        trouble: "platební služba odmítá uložený API klíč (zadejte platný klíč v Nastavení – Platební terminál)",
        inFlight: true,
      },
      reason: `${KEY_REASON} Platba kartou tohoto košíku se u služby ještě ověřuje.`,
    },
    {
      what: "the cart's request met the service's limit",
      health: { ...base, trouble: "platební služba od 14:05 odmítá další požadavky, protože jich dostala příliš mnoho (počkejte chvíli)", inFlight: false },
      reason: LIMIT_REASON,
    },
    {
      what: "the check's newer answer speaks over the cart's",
      health: { ...refused("Platební služba Mollie hlásí chybu na své straně (HTTP 503). Zkuste to za chvíli znovu."), trouble: "platební služba je nedostupná od 14:05", inFlight: true },
      reason: `${SERVICE_REASON} Platba kartou tohoto košíku se u služby ještě ověřuje.`,
    },
  ])("$what", ({ health, reason }) => {
    expect(cardOffReason(health)).toBe(reason);
  });
});

describe("held hour", () => {
  // Said at 23:30: the hour of the same day stands alone, one past midnight carries its date.
  const at2330 = new Date(2026, 11, 18, 23, 30);
  it.each([
    { until: new Date(2026, 11, 18, 23, 55), says: "nejpozději v 23:55" },
    { until: new Date(2026, 11, 19, 0, 22), says: "nejpozději 19.12. v 0:22" },
    { until: new Date(2026, 11, 18, 5, 47), now: new Date(2026, 11, 18, 5, 0), says: "nejpozději v 5:47" },
  ])("is $says", ({ until, now, says }) => {
    expect(heldHourClause(until.toISOString(), now ?? at2330)).toBe(says);
  });
});
