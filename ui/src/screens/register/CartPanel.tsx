// The left column of every register mode: the cart's lines, its totals and the ways out of it
// (parking, cancelling, choosing a customer, paying, closing).
import {
  ActionIcon,
  Box,
  Button,
  Center,
  Group,
  Loader,
  Modal,
  ScrollArea,
  SegmentedControl,
  Stack,
  Text,
} from "@mantine/core";
import {
  IconList,
  IconMinus,
  IconPlus,
  IconPrinter,
  IconReceiptRefund,
  IconShoppingCart,
  IconTrash,
  IconUser,
  IconWallet,
} from "@tabler/icons-react";
import { useQueryClient } from "@tanstack/react-query";
import { memo, useCallback, useLayoutEffect, useRef, useState } from "react";
import { startRefundMode, updateCartQuantity, removeCartItem, type Cart } from "../../commands/cart";
import { isZeroMoney, toMinorUnits, type Money } from "../../commands/currency";
import { useFormatter } from "../../shell/LocaleProvider";
import { CustomerPickerModal } from "./CustomerPicker";
import { OverpaidLine, useOverpaidText } from "./Overpayment";
import { cardPayoutFixingLines, cartActions, cartFlags, cartHoldsWork, type CartItem } from "./registerRules";
import { Refusal } from "./Refusal";
import { BACK_TO_SEARCH, keepScannerInSearch } from "./scannerFocus";
import { errorMessage, logError } from "../../commands/logger";
import { QuantityPresses } from "./quantityPresses";
import {
  CART_KEY,
  invalidateRegister,
  usePlaceRefusal,
  useRefusal,
  useRegisterAction,
  type PlaceRefusal,
  type RefusalSlot,
} from "./useCart";
import { ParkedCartsModal } from "./ParkedCartsModal";
import { CardInFlightNote, CartCardMoney } from "./CardInFlight";

export type RegisterView = "cart" | "payments";

// Drawn again only when the view or its handler changes, not on every read of the cart: the
// control measures itself to place its indicator.
export const CartViewSwitch = memo(function CartViewSwitch({
  view,
  onChange,
}: {
  view: RegisterView;
  onChange: (v: RegisterView) => void;
}) {
  return (
    <SegmentedControl
      value={view}
      onChange={(v) => onChange(v as RegisterView)}
      data={[
        {
          value: "cart",
          label: (
            <Group gap={6} wrap="nowrap" justify="center">
              <IconShoppingCart size={16} />
              <span>Košík</span>
            </Group>
          ),
        },
        {
          value: "payments",
          label: (
            <Group gap={6} wrap="nowrap" justify="center">
              <IconWallet size={16} />
              <span>Platby</span>
            </Group>
          ),
        },
      ]}
      data-testid="cart-view-switch"
      data-focus-home="2"
    />
  );
});

/** An amount as the register shows it: in a refund with a "-" in front, but a zero is just zero. */
export function useSignedMoney(refund: boolean) {
  const fmt = useFormatter();
  return (money: Money) => `${refund && toMinorUnits(money) !== 0 ? "-" : ""}${fmt.money(money)}`;
}

type CartLineProps = {
  line: CartItem;
  refund: boolean;
  /** The line cannot change (a refund's money has gone back to a card): no controls are offered. */
  fixed: boolean;
  limit: number | undefined;
  /** The lines' one refusal, when it is this line's. */
  refusal: string | null;
  slotFor: PlaceRefusal["slotFor"];
};

// Every read of the cart brings new line objects; a row is drawn again only when what it shows
// or sends has changed, so one more piece on a long cart redraws one row.
const sameLine = (a: CartLineProps, b: CartLineProps) =>
  a.refund === b.refund &&
  a.fixed === b.fixed &&
  a.limit === b.limit &&
  a.refusal === b.refusal &&
  a.slotFor === b.slotFor &&
  a.line.id === b.line.id &&
  a.line.itemType === b.line.itemType &&
  a.line.name === b.line.name &&
  a.line.quantity === b.line.quantity &&
  (a.line.itemType === "VOUCHER" || b.line.itemType === "VOUCHER" || a.line.taxRate === b.line.taxRate) &&
  toMinorUnits(a.line.totalPriceGross) === toMinorUnits(b.line.totalPriceGross);

/**
 * The presses of a line's + and −: none is lost to a request still on its way (they are summed
 * into the next one), and the line shows the quantity they ask for until the cart holds it.
 */
function useQuantityPresses(line: CartItem, refusal: Pick<RefusalSlot, "show" | "clear">) {
  const queryClient = useQueryClient();
  const [wanted, setWanted] = useState<number | null>(null);
  const latest = useRef({ line, refusal });
  useLayoutEffect(() => {
    latest.current = { line, refusal };
  });
  const presses = useRef<QuantityPresses | null>(null);
  // Made at the first press: the presses of a line go through one sender for the row's life.
  const press = (delta: number) => {
    presses.current ??= new QuantityPresses({
      send: async (quantity) => {
        latest.current.refusal.clear();
        await updateCartQuantity(latest.current.line.id, quantity);
        await invalidateRegister(queryClient, false);
      },
      // The cart as last read, not as last drawn: a press right after an answer counts from it.
      current: () => {
        const cart = queryClient.getQueryData<Cart>(CART_KEY);
        return cart?.items.find((i) => i.id === latest.current.line.id)?.quantity ?? latest.current.line.quantity;
      },
      onWanted: setWanted,
      onError: (error) => {
        logError(`Chyba při změně množství: ${errorMessage(error)}`);
        latest.current.refusal.show(error);
        keepScannerInSearch();
        void queryClient.invalidateQueries({ queryKey: CART_KEY });
      },
    });
    presses.current.press(delta);
  };
  return { wanted, press };
}

// The scanner keeps typing into the product search whatever was clicked on a line: the focus goes
// back there at the click (a button that waits is disabled and would drop it) and again when
// the answer has come.
const CartLineRow = memo(function CartLineRow({ line, refund, fixed, limit, refusal, slotFor }: CartLineProps) {
  const fmt = useFormatter();
  const signed = useSignedMoney(refund);
  const slot = slotFor(line.id);
  const action = <V,>(run: () => Promise<V>, failureLog: string) => ({
    run,
    failureLog,
    refusal: slot,
    onSuccess: keepScannerInSearch,
    onError: keepScannerInSearch,
  });
  const presses = useQuantityPresses(line, slot);
  const remove = useRegisterAction(action(() => removeCartItem(line.id), "Chyba při odebírání položky: "));
  const clicked = (mutate: () => void) => () => {
    mutate();
    keepScannerInSearch();
  };
  // Every press counts: the quantity shown is what the presses ask for until the cart holds it.
  const quantity = presses.wanted ?? line.quantity;
  const atLimit = limit !== undefined && quantity >= limit;
  return (
    <Group justify="space-between" wrap="wrap" gap="xs" py={3} data-testid="cart-item" style={{ borderBottom: "1px solid var(--mantine-color-gray-2)", rowGap: 2 }}>
      {/* At most two lines of a long name, then an ellipsis, the whole name in the tooltip: eight
          lines of a long cart stay in view at 1024×768. Where the name would get less than a few
          words (the largest scale), the controls and the total go under it, to the right. */}
      <Box style={{ minWidth: 0, flex: "1 1 calc(8rem * var(--mantine-scale))" }}>
        <Text fw={500} size="sm" lh={1.25} lineClamp={2} title={line.name} style={{ overflowWrap: "anywhere" }} data-testid="cart-item-name">
          {line.name}
        </Text>
        {line.itemType !== "VOUCHER" && (
          <Text size="xs" c="dimmed" lh={1.2}>
            DPH: {fmt.percent(line.taxRate / 100)}
          </Text>
        )}
        <Refusal text={refusal} />
      </Box>
      <Group gap="xs" wrap="nowrap" ml="auto">
        {fixed ? (
          <Text w={40} ta="center" data-testid="cart-item-qty">
            {String(line.quantity)}
          </Text>
        ) : (
          <Group gap={4} wrap="nowrap">
            <ActionIcon
              variant="light"
              aria-label={quantity <= 1 ? "Odebrat kus" : "Ubrat kus"}
              disabled={quantity <= 0}
              onClick={clicked(() => presses.press(-1))}
              data-testid="cart-item-qty-decrease"
            >
              {quantity <= 1 ? <IconTrash size={16} /> : <IconMinus size={16} />}
            </ActionIcon>
            <Text w={40} ta="center" c={presses.wanted !== null ? "dimmed" : undefined} data-testid="cart-item-qty">
              {String(quantity)}
            </Text>
            <ActionIcon
              variant="light"
              aria-label="Přidat kus"
              disabled={atLimit}
              onClick={clicked(() => presses.press(1))}
              data-testid="cart-item-qty-increase"
            >
              <IconPlus size={16} />
            </ActionIcon>
          </Group>
        )}
        <Text miw={110} ta="right" fw={600} c={refund ? "orange" : undefined} style={{ whiteSpace: "nowrap" }} data-testid="cart-item-total-price">
          {signed(line.totalPriceGross)}
        </Text>
        {!fixed && (
          <ActionIcon
            color="red"
            variant="light"
            aria-label="Odebrat položku"
            loading={remove.isPending}
            onClick={clicked(() => remove.mutate())}
            data-testid="cart-item-remove"
          >
            <IconTrash size={16} />
          </ActionIcon>
        )}
      </Group>
    </Group>
  );
}, sameLine);

type CartPanelProps = {
  cart: Cart;
  isLoading: boolean;
  /** The most of each line a refund against a receipt can take back, by cart line id. */
  lineLimits?: ReadonlyMap<string, number>;
  view: RegisterView;
  onViewChange: (view: RegisterView) => void;
  onFinish: () => void;
};

// One more piece on a long cart changes a line and the totals: the panel's other parts take only
// what they show, so they are not drawn again for it.
export function CartPanel({ cart, isLoading, lineLimits, view, onViewChange, onFinish }: CartPanelProps) {
  const flags = cartFlags(cart);
  const actions = cartActions(cart);
  const signed = useSignedMoney(flags.isRefund);
  const overpaid = useOverpaidText(cart);
  const [parkedOpen, setParkedOpen] = useState(false);
  const [pickerOpen, setPickerOpen] = useState(false);
  const [missingCustomerOpen, setMissingCustomerOpen] = useState(false);
  // Parking, taking over, cancelling and the customer are chosen from the two buttons on top; the
  // refund is started at the bottom: each refusal shows where it was asked for.
  const topRefusal = useRefusal();
  const bottomRefusal = useRefusal();
  const lineRefusal = usePlaceRefusal();
  const startRefund = useRegisterAction({
    run: () => startRefundMode(null),
    failureLog: "Chyba při zahájení vratky: ",
    refusal: bottomRefusal,
  });
  const hasLines = cart.items.length > 0;
  const paidOut = cardPayoutFixingLines(cart);
  const linesFixed = !isZeroMoney(paidOut);
  const dueColor = !hasLines ? undefined : flags.fullyPaid ? "green" : "red";
  const customerMissing = flags.customerMissing;
  const openParked = useCallback(() => setParkedOpen(true), []);
  const closeParked = useCallback(() => setParkedOpen(false), []);
  const openPicker = useCallback(() => setPickerOpen(true), []);
  const closePicker = useCallback(() => setPickerOpen(false), []);
  const closeMissingCustomer = useCallback(() => setMissingCustomerOpen(false), []);
  const pickMissingCustomer = useCallback(() => {
    setMissingCustomerOpen(false);
    setPickerOpen(true);
  }, []);
  const editPayments = useCallback(() => onViewChange("payments"), [onViewChange]);
  const finish = useCallback(
    () => (customerMissing ? setMissingCustomerOpen(true) : onFinish()),
    [customerMissing, onFinish],
  );
  const startRefundMutate = startRefund.mutate;
  const onStartRefund = useCallback(() => startRefundMutate(), [startRefundMutate]);

  return (
    <Stack h="100%" gap="sm" data-testid="cart-panel">
      <CartHeader
        hasLines={hasLines}
        customer={cart.customer}
        locked={flags.isSaleRefund}
        onOpenParked={openParked}
        onOpenPicker={openPicker}
      />
      <Refusal text={topRefusal.text} />

      <ScrollArea style={{ flex: 1 }} type="auto">
        {isLoading ? (
          <Center py="xl">
            <Loader />
          </Center>
        ) : hasLines ? (
          cart.items.map((line) => (
            <CartLineRow
              key={line.id}
              line={line}
              refund={flags.isRefund}
              fixed={linesFixed}
              limit={lineLimits?.get(line.id)}
              refusal={lineRefusal.at === line.id ? lineRefusal.text : null}
              slotFor={lineRefusal.slotFor}
            />
          ))
        ) : (
          <Text c="dimmed" ta="center" py="xl" data-testid="empty-cart-message">
            Zatím nebyly přidány žádné položky...
          </Text>
        )}
      </ScrollArea>
      {linesFixed && <LinesFixedNote paidOut={paidOut} />}

      <CartCardMoney cart={cart} />
      <CartTotals
        total={signed(cart.totalPriceGross)}
        remaining={signed(cart.remainingAmountGross)}
        refund={flags.isRefund}
        dueColor={dueColor}
        overpaid={overpaid}
      />
      <CardInFlightNote cart={cart} testId="cart-card-in-flight" />

      <Refusal text={bottomRefusal.text} />
      <CartFooter
        view={view}
        onViewChange={onViewChange}
        offerRefund={actions.offerRefund}
        refundPending={startRefund.isPending}
        onStartRefund={onStartRefund}
        offerFinish={actions.offerFinish}
        onFinish={finish}
      />

      <ParkedCartsModal
        opened={parkedOpen}
        onClose={closeParked}
        refund={flags.isRefund}
        holdsWork={cartHoldsWork(cart)}
        hasPayments={cart.payments.length > 0}
        onEditPayments={editPayments}
        refusal={topRefusal}
      />
      <CustomerPickerModal
        opened={pickerOpen}
        onClose={closePicker}
        customer={cart.customer}
        locked={flags.isSaleRefund}
        refusal={topRefusal}
      />
      <MissingCustomerModal opened={missingCustomerOpen} onClose={closeMissingCustomer} onPick={pickMissingCustomer} />
    </Stack>
  );
}

/** Why a refund's lines offer no controls once its money has gone back to a card. */
function LinesFixedNote({ paidOut }: { paidOut: Money }) {
  const fmt = useFormatter();
  return (
    <Text size="sm" c="orange" data-testid="cart-lines-fixed">
      Na kartu již bylo vráceno {fmt.money(paidOut)} za tyto položky, proto je už nelze měnit. Dokončete vratku, nebo
      vratku na kartu nejprve odeberte v platbách.
    </Text>
  );
}

const CartHeader = memo(function CartHeader({
  hasLines,
  customer,
  locked,
  onOpenParked,
  onOpenPicker,
}: {
  hasLines: boolean;
  customer: Cart["customer"];
  locked: boolean;
  onOpenParked: () => void;
  onOpenPicker: () => void;
}) {
  return (
    <Group grow>
      {/* Both labels may take two lines: at the largest scale half of 1024 px holds neither whole on one. */}
      <Button
        variant="light"
        leftSection={<IconList size={16} />}
        onClick={onOpenParked}
        h="auto"
        mih={36}
        py={4}
        styles={{ label: { whiteSpace: "normal", overflow: "visible" } }}
        data-testid="open-parked-carts-btn"
      >
        {hasLines ? "Aktivní účtenka" : "Prázdná účtenka"}
      </Button>
      {/* The button says whose credit a payment takes: a long name gets two lines, then an
          ellipsis, and the whole of it in the tooltip. */}
      <Button
        variant="light"
        color={customer ? "blue" : "gray"}
        leftSection={<IconUser size={16} />}
        disabled={locked}
        onClick={onOpenPicker}
        title={customer ? customer.name : undefined}
        h="auto"
        mih={36}
        py={4}
        styles={{ label: { whiteSpace: "normal", overflow: "visible" } }}
        data-testid="open-customer-picker-btn"
      >
        {/* In the button's own text shades (blue 9, gray 7): they keep 4.5:1 on its hover
            ground too, which a touch register keeps after the tap, behind the picker it opened. */}
        <Text span c={customer ? "inherit" : "gray.7"} inherit lh={1.25} lineClamp={2} ta="left" style={{ overflowWrap: "anywhere" }} data-testid="cart-customer-name">
          {customer ? customer.name : "Bez zákazníka"}
        </Text>
      </Button>
    </Group>
  );
});

const CartTotals = memo(function CartTotals({
  total,
  remaining,
  refund,
  dueColor,
  overpaid,
}: {
  total: string;
  remaining: string;
  refund: boolean;
  dueColor: string | undefined;
  /** What the payments exceed the total by: it stands in place of the amount due. */
  overpaid: string | null;
}) {
  return (
    <Stack gap={4}>
      <Group justify="space-between">
        <Text>Celková částka:</Text>
        <Text fw={700} size="lg" c={refund ? "orange" : undefined} data-testid="cart-total">
          {total}
        </Text>
      </Group>
      {overpaid !== null ? (
        <OverpaidLine amount={overpaid} refund={refund} testId="cart-overpaid" />
      ) : (
        <Group justify="space-between">
          <Text>K úhradě:</Text>
          <Text fw={700} size="lg" c={dueColor} data-testid="cart-remaining">
            {remaining}
          </Text>
        </Group>
      )}
    </Stack>
  );
});

const CartFooter = memo(function CartFooter({
  view,
  onViewChange,
  offerRefund,
  refundPending,
  onStartRefund,
  offerFinish,
  onFinish,
}: {
  view: RegisterView;
  onViewChange: (view: RegisterView) => void;
  offerRefund: boolean;
  refundPending: boolean;
  onStartRefund: () => void;
  offerFinish: boolean;
  onFinish: () => void;
}) {
  return (
    <Group justify="space-between">
      <CartViewSwitch view={view} onChange={onViewChange} />
      <Group gap="xs">
        {offerRefund && (
          <Button
            color="orange"
            leftSection={<IconReceiptRefund size={16} />}
            loading={refundPending}
            onClick={onStartRefund}
            data-testid="start-refund-btn"
          >
            Vytvořit vratku
          </Button>
        )}
        {offerFinish && (
          <Button color="red" leftSection={<IconPrinter size={16} />} onClick={onFinish} data-testid="finish-btn">
            Vytisknout a uzavřít
          </Button>
        )}
      </Group>
    </Group>
  );
});

const MissingCustomerModal = memo(function MissingCustomerModal({
  opened,
  onClose,
  onPick,
}: {
  opened: boolean;
  onClose: () => void;
  onPick: () => void;
}) {
  return (
    <Modal opened={opened} onClose={onClose} title="Chybí zákazník" centered {...BACK_TO_SEARCH}>
      <Stack data-testid="missing-customer-modal">
        <Text>
          Z bezpečnostních důvodů je u volné vratky nutné vybrat zákazníka. Prosím, přiřaďte k účtence zákazníka,
          kterému vracíte peníze.
        </Text>
        <Group justify="flex-end">
          <Button variant="default" onClick={onClose}>
            Zavřít
          </Button>
          <Button onClick={onPick} data-testid="missing-customer-pick-btn">
            Vybrat zákazníka
          </Button>
        </Group>
      </Stack>
    </Modal>
  );
});
