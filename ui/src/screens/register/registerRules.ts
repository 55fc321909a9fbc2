// Pure rules of the register: what the cart means for the screen, the arithmetic of the payment
// panels and the caps of a refund against a receipt. Amounts are handled in haléře here, so no
// floating-point crowns take part in a comparison.
import type { Cart } from "../../commands/cart";
import { isZeroMoney, moneyFromMinorUnits, readAmount, toMinorUnits, ZERO_CZK, type Money } from "../../commands/currency";
import type { CartId, SaleItemId } from "../../commands/ids";
import type { PaymentMethod, TerminalStatus } from "../../commands/payments";
import type { SaleDetail } from "../../commands/sales";

export type CartItem = Cart["items"][number];
export type CartPayment = Cart["payments"][number];

/** What the screen works on while the cart is loading or could not be read. */
export const EMPTY_CART: Cart = {
  id: "" as CartId,
  customer: null,
  transactionType: "SALE",
  parentSale: null,
  items: [],
  payments: [],
  remainingAmountGross: ZERO_CZK,
  totalPaidGross: ZERO_CZK,
  totalPriceGross: ZERO_CZK,
  cardAttempts: [],
};

export type CartFlags = {
  isRefund: boolean;
  isSaleRefund: boolean;
  customerMissing: boolean;
  fullyPaid: boolean;
};

export function cartFlags(cart: Cart): CartFlags {
  const isRefund = cart.transactionType === "REFUND";
  const isSaleRefund = isRefund && cart.parentSale !== null;
  return {
    isRefund,
    isSaleRefund,
    customerMissing: isRefund && cart.parentSale === null && cart.customer === null,
    fullyPaid: toMinorUnits(cart.remainingAmountGross) === 0 && toMinorUnits(cart.totalPriceGross) !== 0,
  };
}

export type RegisterMode = "sale" | "freeRefund" | "saleRefund";

export function registerMode(cart: Cart): RegisterMode {
  if (cart.transactionType !== "REFUND") return "sale";
  return cart.parentSale === null ? "freeRefund" : "saleRefund";
}

/** The two buttons at the bottom of the cart panel. */
export function cartActions(cart: Cart): { offerRefund: boolean; offerFinish: boolean } {
  const flags = cartFlags(cart);
  return {
    offerRefund: cart.items.length === 0 && cart.payments.length === 0 && !flags.isRefund,
    offerFinish: flags.fullyPaid,
  };
}

/**
 * What the cart's payments exceed its total by (a card paid at the terminal after cash was taken,
 * a banknote booked whole), or null while they do not: the amount due stops at zero and would
 * hide it.
 */
export function overpayment(cart: Cart): Money | null {
  const over = toMinorUnits(cart.totalPaidGross) - toMinorUnits(cart.totalPriceGross);
  return over > 0 ? moneyFromMinorUnits(over) : null;
}

/** Parking and cancelling only make sense for a cart holding something, or for a refund. */
export function cartHoldsWork(cart: Cart): boolean {
  return cart.items.length > 0 || cart.payments.length > 0 || cart.transactionType === "REFUND";
}

// ---------------------------------------------------------------------------------------------
// Typed amounts

/** An amount typed into a payment field: positive, at most two decimals, else the field's text. */
export function readPositiveAmount(text: string, message: string): { money: Money } | { error: string } {
  const reading = readAmount(text);
  if (!reading.ok || toMinorUnits(reading.money) < 1) return { error: message };
  return { money: reading.money };
}

/**
 * Why a typed cash amount is refused, or null when it reads (an empty field reads as nothing
 * typed). Text that is no amount ("30,-", "30 Kč", "36,0030") is never taken for zero: it would
 * book the whole banknote with the rest as a tip.
 */
export function cashAmountError(text: string): string | null {
  const reading = readAmount(text);
  if (reading.ok) return toMinorUnits(reading.money) < 0 ? "Částka nesmí být záporná" : null;
  if (reading.fault === "empty") return null;
  if (reading.fault === "decimals") return "Částka může mít nejvýše dvě desetinná místa";
  return "Zadejte částku číslem, například 30 nebo 30,50";
}

/** The haléře of a typed amount that `cashAmountError` accepts; nothing typed is none. */
function minorOf(text: string): number {
  const reading = readAmount(text);
  return reading.ok ? toMinorUnits(reading.money) : 0;
}

/**
 * "none": nothing typed yet, so nothing to say; "refused": a field holds no amount, its message
 * stands under it.
 */
export type CashNotice = "none" | "refused" | "partial" | "full" | "over" | "invalid" | "tooMuch" | "scanned";

/**
 * The most cash the panel takes as handed over (or paid out) at once. A shop's banknotes never
 * come near it; a barcode read into the field as a number always passes it (any EAN is
 * billions of crowns), and is refused rather than booked as money.
 */
export const CASH_RECEIVED_LIMIT: Money = moneyFromMinorUnits(100_000_000);

export type CashFigures = {
  received: Money;
  returned: Money;
  net: Money;
  change: Money;
  difference: Money;
  notice: CashNotice;
  /** The message under each field whose text is no amount. */
  receivedError: string | null;
  returnedError: string | null;
};

/**
 * The cash panel's figures. `changeDecided` says whether the cashier has had a say in what goes
 * back: until then an empty returned field counts as the whole change handed back, so a banknote
 * larger than the sale is never booked as a tip by default. Once the change was offered (or the
 * field typed in), an empty field means nothing was handed back. `scanned` says that the received
 * text came in at a scanner's pace: a code, not an amount. A refused received amount counts as
 * nothing, so no change is worked out from it; a refused returned amount leaves nothing to record.
 */
export function cashFigures(
  receivedText: string,
  returnedText: string,
  due: Money,
  changeDecided = true,
  scanned = false,
): CashFigures {
  const receivedError = scanned ? null : cashAmountError(receivedText);
  const typed = receivedError === null ? minorOf(receivedText) : 0;
  const refusal: CashNotice | null = scanned
    ? "scanned"
    : receivedError !== null
      ? "refused"
      : typed > toMinorUnits(CASH_RECEIVED_LIMIT)
        ? "tooMuch"
        : null;
  const received = refusal === null ? typed : 0;
  const dueMinor = toMinorUnits(due);
  const change = received > dueMinor ? received - dueMinor : 0;
  const returnedUntouched = !changeDecided && returnedText.trim() === "";
  const returnedError = returnedUntouched ? null : cashAmountError(returnedText);
  const returned = returnedUntouched ? change : returnedError === null ? minorOf(returnedText) : 0;
  const net = received - returned;
  const difference = net - dueMinor;
  let notice: CashNotice = refusal ?? (returnedError !== null ? "refused" : "invalid");
  if (notice === "invalid" && receivedText.trim() === "" && returnedText.trim() === "") notice = "none";
  if (notice === "invalid" && net > 0) notice = difference < 0 ? "partial" : difference === 0 ? "full" : "over";
  return {
    received: moneyFromMinorUnits(received),
    returned: moneyFromMinorUnits(returned),
    net: moneyFromMinorUnits(net),
    change: moneyFromMinorUnits(change),
    difference: moneyFromMinorUnits(difference),
    notice,
    receivedError,
    returnedError,
  };
}

/** Whether the figures can be recorded at all. */
export function cashRecordable(notice: CashNotice): boolean {
  return notice === "partial" || notice === "full" || notice === "over";
}

/**
 * What confirming the cash panel does: it records the net cash, when there is any, at the first
 * press; a change the cashier has not had a say in is the whole change. A refused received amount
 * records nothing.
 */
export function cashStep(
  receivedText: string,
  returnedText: string,
  due: Money,
  changeDecided: boolean,
  scanned = false,
): { kind: "record"; amount: Money } | { kind: "none" } {
  const figures = cashFigures(receivedText, returnedText, due, changeDecided, scanned);
  if (!cashRecordable(figures.notice)) return { kind: "none" };
  return { kind: "record", amount: figures.net };
}

/**
 * A barcode scanner types a code's digits within a few milliseconds of each other; a person's
 * fastest keystrokes are several times further apart. A run of at least SCAN_MIN_DIGITS digits,
 * each typed within SCAN_KEY_GAP_MS of the one before, is a scan. An amount with its separator
 * is never one.
 */
export const SCAN_KEY_GAP_MS = 35;
export const SCAN_MIN_DIGITS = 6;

export type KeyRun = { text: string; at: number; run: number; scanned: boolean };
export const NO_KEYS: KeyRun = { text: "", at: 0, run: 0, scanned: false };

/**
 * The run after the field took `text` at `at` milliseconds. Only a digit added at the end
 * continues it; anything else (a deletion, a replaced text, a separator) starts afresh, and the
 * field's text is no longer the scanned code.
 */
export function nextKeyRun(prev: KeyRun, text: string, at: number): KeyRun {
  const appendedDigit = text.length === prev.text.length + 1 && text.startsWith(prev.text) && /\d$/.test(text);
  if (!appendedDigit) return { text, at, run: /^\d$/.test(text) ? 1 : 0, scanned: false };
  const run = prev.run > 0 && at - prev.at <= SCAN_KEY_GAP_MS ? prev.run + 1 : 1;
  return { text, at, run, scanned: prev.scanned || (run >= SCAN_MIN_DIGITS && /^\d+$/.test(text)) };
}

const minMoney = (a: Money, b: Money): Money => (toMinorUnits(a) <= toMinorUnits(b) ? a : b);

/**
 * What a voucher can still pay in this cart: its balance less what the cart's payments with the
 * same voucher have already taken (the balance itself moves only at checkout).
 */
export function voucherBalanceLeft(
  voucherId: string,
  remainingValue: Money,
  payments: readonly CartPayment[],
): Money {
  const taken = payments
    .filter((p) => p.method === "VOUCHER" && p.voucherId === voucherId)
    .reduce((sum, p) => sum + toMinorUnits(p.amount), 0);
  return moneyFromMinorUnits(Math.max(0, toMinorUnits(remainingValue) - taken));
}

/** The most a voucher can pay: what is left of its balance in this cart, at most the amount due. */
export function voucherMaximum(balanceLeft: Money, due: Money): Money {
  return minMoney(balanceLeft, due);
}

export function checkVoucherAmount(
  text: string,
  maximum: Money,
  formatMoney: (m: Money) => string,
): { money: Money } | { error: string } {
  const read = readPositiveAmount(text, "Zadejte platnou částku");
  if ("error" in read) return read;
  if (toMinorUnits(read.money) > toMinorUnits(maximum)) {
    return { error: `Částka nesmí překročit ${formatMoney(maximum)}` };
  }
  return read;
}

/** The credit panel's ceiling: the smaller of due and balance in a sale, the due in a refund. */
export function creditMaximum(due: Money, balance: Money | null, refund: boolean): Money {
  if (refund) return due;
  return minMoney(due, balance ?? ZERO_CZK);
}

export function checkCreditAmount(
  text: string,
  options: { due: Money; balance: Money | null; refund: boolean; formatMoney: (m: Money) => string },
): { money: Money } | { error: string } {
  const read = readPositiveAmount(text, "Zadejte platnou částku větší než 0");
  if ("error" in read) return read;
  const amount = toMinorUnits(read.money);
  const maximum = creditMaximum(options.due, options.balance, options.refund);
  if (amount <= toMinorUnits(maximum)) return read;
  const balance = options.balance === null ? 0 : toMinorUnits(options.balance);
  if (!options.refund && amount > balance) {
    const shown = options.balance === null ? "0 Kč" : options.formatMoney(options.balance);
    return { error: `Nedostatečný zůstatek kreditu (k dispozici: ${shown})` };
  }
  return { error: `Nelze zadat více než ${options.formatMoney(options.due)}` };
}

// ---------------------------------------------------------------------------------------------
// Payment methods

export type MethodChoice = { method: PaymentMethod; disabled: boolean };

/** The buttons of the method row, in their order. */
export function paymentMethodChoices(options: {
  type: "SALE" | "REFUND";
  hasCustomer: boolean;
  merchantIban: string | null | undefined;
  terminalOnline: boolean;
}): MethodChoice[] {
  const choices: MethodChoice[] = [
    { method: "CASH", disabled: false },
    { method: "CARD", disabled: !options.terminalOnline },
  ];
  if (options.hasCustomer) choices.push({ method: "CREDIT", disabled: false });
  if (options.merchantIban) choices.push({ method: "QR", disabled: false });
  if (options.type === "SALE") choices.push({ method: "VOUCHER", disabled: false });
  return choices;
}

/** What kept the card service from serving the register, as its answers tell it. */
export type CardTroubleKind = "keyUnreadable" | "keyRefused" | "tooManyRequests" | "serviceError" | "unreachable";

/**
 * The kind of trouble a text of the back end names: the health check's refusal or the trouble
 * of the cart's open card requests. The back end's wordings are fixed per kind (the refused key
 * with its HTTP status 401 or 403, the limit 429, the service's own 5xx); anything else is a
 * service the register could not reach.
 */
export function cardTroubleKind(text: string): CardTroubleKind {
  if (/API klíč nelze přečíst/i.test(text)) return "keyUnreadable";
  if (/odmít\S* (uložený |i tento )?API klíč|HTTP 40[13]\b/i.test(text)) return "keyRefused";
  if (/HTTP 429\b|příliš mnoho/i.test(text)) return "tooManyRequests";
  if (/HTTP 5\d\d\b|chybu na své straně/i.test(text)) return "serviceError";
  return "unreachable";
}

const CARD_OFF: Record<CardTroubleKind, string> = {
  keyUnreadable: "Karta nejde použít: uložený API klíč nelze přečíst – zadejte jej znovu v Nastavení – Platební terminál.",
  keyRefused: "Karta nejde použít: platební služba odmítla API klíč – zadejte jej znovu v Nastavení – Platební terminál.",
  tooManyRequests: "Karta nejde použít: platební služba teď odmítá další požadavky, protože jich dostala příliš mnoho – počkejte chvíli, pokladna to zkusí znovu sama.",
  serviceError: "Karta nejde použít: platební služba hlásí chybu na své straně – zkuste to za chvíli znovu.",
  unreachable: "Karta nejde použít: platební službu se nepodařilo zastihnout.",
};

/**
 * Why "Karta" is off, in the cashier's words, or null while it is offered (or its state is still
 * being read). `error`: the text the service check was refused with; `trouble`: what a card
 * request of the cart met (the back end's words), null when none met anything; `inFlight`: card
 * money of the cart is still on its way.
 */
export function cardOffReason(health: {
  status: "pending" | "error" | "success";
  error: string | null;
  methods: number;
  trouble: string | null;
  inFlight: boolean;
}): string | null {
  if (health.status === "pending") return null;
  // A shop without a card terminal is not told so at every sale.
  if (health.status === "error" && health.error !== null && /není nastaven/.test(health.error)) return null;
  // The check's own answer is the newer word; the cart's requests speak while it still passes.
  const said = health.status === "error" ? (health.error ?? "") : health.trouble;
  if (said === null && health.methods > 0) return null;
  const kind = said === null ? "unreachable" : cardTroubleKind(said);
  if (!health.inFlight || health.trouble === null) return CARD_OFF[kind];
  if (kind === "unreachable")
    return "Karta nejde použít: platební služba je nedostupná a platba kartou tohoto košíku se u ní ještě ověřuje.";
  return `${CARD_OFF[kind]} Platba kartou tohoto košíku se u služby ještě ověřuje.`;
}

/** How a card row can leave the cart: cancelled on the terminal while pending, else removed. */
export type CardRowAction = "cancel" | "remove" | "removePaid";

export function cardRowAction(status: TerminalStatus): CardRowAction {
  if (status === "PENDING") return "cancel";
  return status === "PAID" ? "removePaid" : "remove";
}

export function terminalStatusLabel(status: string): { label: string; color: string } {
  switch (status) {
    case "PENDING":
      return { label: "Čeká se na terminál...", color: "blue" };
    case "PAID":
      return { label: "Schváleno", color: "green" };
    case "FAILED":
      return { label: "Zamítnuto", color: "red" };
    case "EXPIRED":
      return { label: "Vypršela platnost", color: "red" };
    case "CANCELED":
      return { label: "Zrušeno", color: "red" };
    default:
      return { label: status, color: "red" };
  }
}

// ---------------------------------------------------------------------------------------------
// Refund against a receipt

type ReceiptItem = SaleDetail["items"][number];

/** A cart or receipt line as the matching rule sees it. */
type LineKey = { itemType: string; name: string; unitPriceGross: Money; productId?: string };

export function linesMatch(line: LineKey, receiptLine: LineKey): boolean {
  if (toMinorUnits(line.unitPriceGross) !== toMinorUnits(receiptLine.unitPriceGross)) return false;
  if (line.itemType === "PRODUCT" && receiptLine.itemType === "PRODUCT") return line.productId === receiptLine.productId;
  if (line.itemType === "MANUAL" && receiptLine.itemType === "MANUAL") return line.name === receiptLine.name;
  return false;
}

/**
 * What earlier refunds of the receipt returned of each of its lines, by line id. A refund's
 * lines carry negative quantities; each counts towards the first receipt line it matches.
 */
export function earlierReturns(receipt: SaleDetail, refunds: readonly SaleDetail[]): Map<SaleItemId, number> {
  const returned = new Map<SaleItemId, number>();
  for (const refund of refunds) {
    for (const line of refund.items) {
      const match = receipt.items.find((r) => linesMatch(line, r));
      if (match) returned.set(match.id, (returned.get(match.id) ?? 0) + Math.abs(line.quantity));
    }
  }
  return returned;
}

export type ReceiptLineState = {
  item: ReceiptItem;
  inCart: number;
  returnedBefore: number;
  remaining: number;
};

/** One row per receipt line but vouchers: what is in the cart and what may still be returned. */
export function receiptLineStates(
  receipt: SaleDetail,
  cart: Cart,
  returned: ReadonlyMap<SaleItemId, number>,
): ReceiptLineState[] {
  return receipt.items
    .filter((item) => item.itemType !== "VOUCHER")
    .map((item) => {
      const cartLine = cart.items.find((l) => linesMatch(l, item));
      const inCart = cartLine?.quantity ?? 0;
      const returnedBefore = returned.get(item.id) ?? 0;
      return { item, inCart, returnedBefore, remaining: item.quantity - returnedBefore - inCart };
    });
}

/** The plus button's limit per cart line: the receipt quantity less what earlier refunds returned. */
export function refundLineLimits(
  cart: Cart,
  receipt: SaleDetail | null | undefined,
  returned: ReadonlyMap<SaleItemId, number>,
): Map<string, number> {
  const limits = new Map<string, number>();
  if (!receipt) return limits;
  for (const line of cart.items) {
    const match = receipt.items.find((r) => linesMatch(line, r));
    if (match) limits.set(line.id, match.quantity - (returned.get(match.id) ?? 0));
  }
  return limits;
}

export type ReceiptPaymentState = {
  payment: SaleDetail["payments"][number];
  /** Paid back against it by the receipt's completed refunds. */
  returnedBefore: Money;
  returnedHere: Money;
  left: Money;
  preset: Money;
};

/**
 * Per receipt payment, what is left to pay back: its allocation less the payouts earlier refunds
 * of the receipt and this cart made against it, as the back end counts them.
 */
export function receiptPaymentStates(
  receipt: SaleDetail,
  cart: Cart,
  refunds: readonly SaleDetail[] = [],
): ReceiptPaymentState[] {
  const due = toMinorUnits(dueBesideCard(cart));
  return receipt.payments.map((payment) => {
    const returnedHere = cart.payments
      .filter((p) => p.parentPaymentId === payment.id)
      .reduce((sum, p) => sum + toMinorUnits(p.amount), 0);
    const returnedBefore = refunds
      .flatMap((r) => r.payments)
      .filter((p) => p.parentPaymentId === payment.id)
      .reduce((sum, p) => sum + toMinorUnits(p.amount), 0);
    const left = Math.max(0, toMinorUnits(payment.allocatedAmount) - returnedBefore - returnedHere);
    return {
      payment,
      returnedBefore: moneyFromMinorUnits(returnedBefore),
      returnedHere: moneyFromMinorUnits(returnedHere),
      left: moneyFromMinorUnits(left),
      preset: moneyFromMinorUnits(Math.max(0, Math.min(left, due))),
    };
  });
}

/**
 * What a payout modal says under its field: an amount above its maximum names the maximum, so
 * the greyed confirm button is never the only answer; text that is no amount is refused as such.
 * An empty field says nothing.
 */
export function payoutOverMaximum(text: string, maximum: Money, formatMoney: (m: Money) => string): string | null {
  const reading = readAmount(text);
  if (!reading.ok) return reading.fault === "empty" ? null : "Zadejte platnou částku";
  if (toMinorUnits(reading.money) <= toMinorUnits(maximum)) return null;
  return `Částka nesmí překročit ${formatMoney(maximum)}`;
}

/**
 * A card payment's note from the card service, as the register shows it: the service writes in
 * English ("Card declined"), so a Czech sentence saying what happened leads and its own text
 * follows as the service's words.
 */
export function cardServiceNote(status: string, message: string | null): string | null {
  const text = message?.trim() ?? "";
  if (text === "") return null;
  const lead: Record<string, string> = {
    PENDING: "Platba čeká na terminál.",
    PAID: "Platba kartou byla schválena.",
    FAILED: "Platba kartou byla zamítnuta.",
    EXPIRED: "Platbě kartou vypršela platnost.",
    CANCELED: "Platba kartou byla zrušena.",
  };
  return `${lead[status] ?? "Stav platby kartou se změnil."} Zpráva platební služby: ${text}`;
}

/** Whether an amount typed into a payout modal can be sent: above zero and within its maximum. */
export function payoutAmount(text: string, maximum: Money): Money | null {
  const reading = readAmount(text);
  if (!reading.ok) return null;
  const amount = toMinorUnits(reading.money);
  if (amount < 1 || amount > toMinorUnits(maximum)) return null;
  return reading.money;
}


/**
 * Card money whose outcome the cart does not know yet: payments waiting on the terminal and
 * requests still being checked with the card service. It is not counted as paid, yet the
 * customer may be paying it: the screen warns beside the amount due and offers no cash for it.
 */
export function cardMoneyInFlight(cart: Cart): Money {
  let minor = 0;
  for (const p of cart.payments) if (p.method === "CARD" && p.terminalStatus === "PENDING") minor += toMinorUnits(p.amount);
  for (const a of cart.cardAttempts) minor += toMinorUnits(a.amount);
  return moneyFromMinorUnits(minor);
}

/** What is left for other money to cover: the amount due less the card money in flight. */
export function dueBesideCard(cart: Cart): Money {
  return moneyFromMinorUnits(Math.max(0, toMinorUnits(cart.remainingAmountGross) - toMinorUnits(cardMoneyInFlight(cart))));
}

/** What of the cart's card money a notice of the card panel speaks of: its payments and its open requests. */
export interface CardState {
  payments: readonly string[];
  attempts: number;
}

export function cardStateOf(cart: Cart): CardState {
  return {
    payments: cart.payments.filter((p) => p.method === "CARD").map((p) => p.paymentId),
    attempts: cart.cardAttempts.length,
  };
}

/**
 * Whether a notice shown when the card money was `at` still speaks of it `now`: not once a card
 * payment has come into the cart since (recorded, found by the register), nor once a request that
 * stood open since then has been settled.
 */
export function cardNoticeStands(at: CardState, now: CardState): boolean {
  if (now.payments.some((id) => !at.payments.includes(id))) return false;
  return !(at.attempts > 0 && now.attempts < at.attempts);
}

/** Whether the cart changes by itself (the card service decides): the page reads it again meanwhile. */
export function cardOutcomeOpen(cart: Cart | undefined): boolean {
  return cart !== undefined && !isZeroMoney(cardMoneyInFlight(cart));
}

/**
 * The money a refund has already sent back to a card (its card payouts the service made) or is
 * sending (a payout request still being checked): the refund's lines are then fixed, since the
 * document must name the goods that money went back for. Zero for a sale.
 */
export function cardPayoutFixingLines(cart: Cart): Money {
  if (cart.transactionType !== "REFUND") return moneyFromMinorUnits(0);
  let minor = 0;
  for (const p of cart.payments)
    if (p.method === "CARD" && p.parentPaymentId !== null && (p.terminalStatus === "PAID" || p.terminalStatus === "PENDING"))
      minor += toMinorUnits(p.amount);
  for (const a of cart.cardAttempts) if (a.kind === "REFUND") minor += toMinorUnits(a.amount);
  return moneyFromMinorUnits(minor);
}

/** The least width of a payment method's button at scale 1: its longest word ("Hotovost") whole. */
export const METHOD_BUTTON_MIN_PX = 80;

/**
 * How many payment method buttons stand in a row `width` px wide at the page's `scale`: all of
 * them where they fit, else rows as even as can be (four in two rows of two, not three and one).
 * An unmeasured row (width 0) holds them all.
 */
export function methodColumns(count: number, width: number, scale: number): number {
  if (count <= 0) return 1;
  if (width <= 0) return count;
  const gap = 10 * scale;
  const perRow = Math.max(1, Math.floor((width + gap) / (METHOD_BUTTON_MIN_PX * scale + gap)));
  if (perRow >= count) return count;
  return Math.ceil(count / Math.ceil(count / perRow));
}

/**
 * "nejpozději v 5:47", or "nejpozději 19.12. v 0:22" when it is not today: the hour by which a card
 * request the service holds is decided, written as the back end writes it and as the header clock
 * shows the time (the hour without a leading zero).
 */
export function heldHourClause(iso: string, now: Date = new Date()): string {
  const at = new Date(iso);
  const hour = `${at.getHours()}:${String(at.getMinutes()).padStart(2, "0")}`;
  const today =
    at.getFullYear() === now.getFullYear() && at.getMonth() === now.getMonth() && at.getDate() === now.getDate();
  return today ? `nejpozději v ${hour}` : `nejpozději ${at.getDate()}.${at.getMonth() + 1}. v ${hour}`;
}
