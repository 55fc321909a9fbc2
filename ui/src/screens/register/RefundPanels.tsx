// The refund modes' own panels: the payouts of a free refund, the earlier receipt's lines and
// payments of a refund against it, and the modals that pay out against them.
import {
  Alert,
  Anchor,
  Badge,
  Box,
  Button,
  Center,
  Divider,
  Group,
  Loader,
  Modal,
  Paper,
  SimpleGrid,
  Stack,
  Text,
  TextInput,
  Title,
  Tooltip,
} from "@mantine/core";
import { useForm } from "@mantine/form";
import {
  IconArrowBackUp,
  IconBuildingBank,
  IconCheck,
  IconCoins,
  IconPlus,
  IconShieldLock,
  IconShoppingCart,
} from "@tabler/icons-react";
import { useQueries, useQuery } from "@tanstack/react-query";
import { Link } from "@tanstack/react-router";
import { useEffect, useMemo, useState, type ReactNode } from "react";
import {
  addFreeRefundPaymentToCart,
  addRefundItemToCart,
  addSaleRefundPaymentToCart,
  type Cart,
} from "../../commands/cart";
import { amountInputText, moneyFromMinorUnits, toMinorUnits, type Money } from "../../commands/currency";
import type { SaleId, SaleItemId } from "../../commands/ids";
import { errorMessage, logError } from "../../commands/logger";
import { paymentMethodLabel, type PaymentMethod } from "../../commands/payments";
import { optionalSaleDetailQuery, saleDetailQuery, type SaleDetail } from "../../commands/sales";
import { NumberField } from "../../components/NumberField";
import { ProductLink } from "../../components/ProductLink";
import { useFormatter } from "../../shell/LocaleProvider";
import { PageCard } from "../../shell/PageCard";
import { type RegisterView } from "./CartPanel";
import {
  AppliedPaymentsPanel,
  CashPaymentPanel,
  CreditPaymentPanel,
  ErrorBox,
  ExactAmountField,
  PaymentMethodIcon,
  PaymentMethodSwitcher,
  useTerminalHealth,
} from "./PaymentPanels";
import {
  earlierReturns,
  payoutAmount,
  readPositiveAmount,
  receiptLineStates,
  receiptPaymentStates,
  refundLineLimits,
  type ReceiptPaymentState,
} from "./registerRules";
import { Refusal } from "./Refusal";
import { useRefusal, useRegisterAction } from "./useCart";

const AMOUNT_MESSAGE = "Zadejte platnou částku větší než 0";

// What the operator typed is kept as typed; an optional field left blank is no value.
const blankAsNull = (text: string) => (text.trim() === "" ? null : text);

// ---------------------------------------------------------------------------------------------
// Free refund

function CardRefundNotice({ onCart }: { onCart: () => void }) {
  return (
    <Stack>
      <Alert color="red" icon={<IconShieldLock size={20} />} title="Ochrana proti praní špinavých peněz (AML)">
        Volnou vratku (bez navázání na původní účtenku) nelze z bezpečnostních důvodů vrátit na platební kartu.
        <br />
        <br />
        Pro vyplacení zákazníka využijte prosím <b>hotovost</b> nebo <b>převod na účet</b> (QR).
      </Alert>
      <Button variant="light" leftSection={<IconShoppingCart size={16} />} onClick={onCart}>
        Košík
      </Button>
    </Stack>
  );
}

export function BankTransferRefundPanel({ due }: { due: Money }) {
  const [error, setError] = useState<{ text: string; detail: string } | null>(null);
  const form = useForm({ initialValues: { amount: "", iban: "", vs: "", message: "" } });
  const record = useRegisterAction({
    run: (v: { amount: Money; iban: string; vs: string; message: string }) =>
      addFreeRefundPaymentToCart({
        method: "QR",
        amount: v.amount,
        iban: v.iban,
        vs: blankAsNull(v.vs),
        message: blankAsNull(v.message),
      }),
    failureLog: "Chyba bankovní vratky: ",
    onError: (err) => setError({ text: "Došlo k interní chybě při uložení platby.", detail: errorMessage(err) }),
    onSuccess: () => form.reset(),
  });
  return (
    <form
      onSubmit={form.onSubmit((v) => {
        const amount = readPositiveAmount(v.amount, AMOUNT_MESSAGE);
        const errors: Record<string, string> = {};
        if ("error" in amount) errors.amount = amount.error;
        if (v.iban.trim() === "") errors.iban = "Zadejte číslo účtu (IBAN) zákazníka";
        if (Object.keys(errors).length > 0 || !("money" in amount)) {
          form.setErrors(errors);
          return;
        }
        setError(null);
        record.mutate({ ...v, amount: amount.money });
      })}
      data-testid="bank-refund-form"
    >
      <Stack>
        <ErrorBox failure={error} />
        <ExactAmountField
          label="Vracená částka"
          exact={due}
          inputProps={form.getInputProps("amount")}
          onExact={(t) => form.setFieldValue("amount", t)}
        />
        <TextInput
          label="Číslo účtu / IBAN zákazníka"
          placeholder="CZ..."
          withAsterisk
          data-testid="bank-refund-iban-input"
          {...form.getInputProps("iban")}
        />
        <SimpleGrid cols={2}>
          <TextInput label="Variabilní symbol" placeholder="Nepovinné" data-testid="bank-refund-vs-input" {...form.getInputProps("vs")} />
          <TextInput
            label="Zpráva pro příjemce"
            placeholder="Reklamace zboží..."
            data-testid="bank-refund-message-input"
            {...form.getInputProps("message")}
          />
        </SimpleGrid>
        <Button
          type="submit"
          size="lg"
          color="orange"
          leftSection={<IconBuildingBank size={18} />}
          loading={record.isPending}
          data-testid="bank-refund-submit-btn"
        >
          Odeslat peníze na účet
        </Button>
      </Stack>
    </form>
  );
}

export function FreeRefundPayments({ cart, onViewChange }: { cart: Cart; onViewChange: (v: RegisterView) => void }) {
  const [method, setMethod] = useState<PaymentMethod>("CASH");
  const health = useTerminalHealth();
  const due = cart.remainingAmountGross;
  let panel: ReactNode = null;
  if (method === "CASH") panel = <CashPaymentPanel due={due} refund />;
  else if (method === "CARD") panel = <CardRefundNotice onCart={() => onViewChange("cart")} />;
  else if (method === "CREDIT" && cart.customer) panel = <CreditPaymentPanel cart={cart} refund />;
  else if (method === "QR") panel = <BankTransferRefundPanel due={due} />;
  return (
    <SimpleGrid cols={{ base: 1, md: 2 }} spacing="md">
      <PageCard>
        <AppliedPaymentsPanel cart={cart} onViewChange={onViewChange} />
      </PageCard>
      <PageCard>
        <Stack>
          <PaymentMethodSwitcher type="REFUND" cart={cart} method={method} onChange={setMethod} terminalOnline={health.online} />
          {panel}
        </Stack>
      </PageCard>
    </SimpleGrid>
  );
}

// ---------------------------------------------------------------------------------------------
// Refund against a receipt

export type ReceiptReturns = {
  receipt: SaleDetail | null | undefined;
  loading: boolean;
  failed: boolean;
  returned: ReadonlyMap<SaleItemId, number>;
  lineLimits: ReadonlyMap<string, number>;
  /** The receipt's completed refunds, read in full. */
  refunds: readonly SaleDetail[];
};

/**
 * The earlier receipt and what its earlier refunds already returned: a partly returned line can
 * still be handed back up to what is left of it.
 */
export function useReceiptReturns(saleId: SaleId | null, cart: Cart): ReceiptReturns {
  const receiptQuery = useQuery(optionalSaleDetailQuery(saleId));
  const receipt = receiptQuery.data;
  const refundIds = (receipt?.childSales ?? []).filter((c) => c.transactionType === "REFUND").map((c) => c.id);
  const children = useQueries({ queries: refundIds.map((id) => saleDetailQuery(id)) });
  const failure = receiptQuery.error ?? children.find((c) => c.error)?.error ?? null;
  useEffect(() => {
    if (failure) logError(`Chyba načítání původní účtenky: ${errorMessage(failure)}`);
  }, [failure]);
  const childDetails = children.map((c) => c.data).filter((d): d is SaleDetail => !!d);
  const childrenKey = childDetails.map((d) => d.id).join(",");
  const returned = useMemo(
    () => (receipt ? earlierReturns(receipt, childDetails) : new Map<SaleItemId, number>()),
    // The details are compared by the refunds they name.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [receipt, childrenKey],
  );
  const lineLimits = useMemo(() => refundLineLimits(cart, receipt, returned), [cart, receipt, returned]);
  // The same list as long as the same refunds are read.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  const refunds = useMemo(() => childDetails, [childrenKey]);
  return {
    receipt,
    refunds,
    loading: receiptQuery.isPending || children.some((c) => c.isPending),
    failed: receiptQuery.isError || receipt === null || children.some((c) => c.isError),
    returned,
    lineLimits,
  };
}

function ReceiptLineRow({
  state,
}: {
  state: ReturnType<typeof receiptLineStates>[number];
}) {
  const fmt = useFormatter();
  const refusal = useRefusal();
  const add = useRegisterAction({
    run: () => addRefundItemToCart(state.item.id, state.remaining),
    failureLog: "Chyba při přidávání položky: ",
    refusal,
  });
  const done = state.remaining <= 0;
  const { item } = state;
  return (
    <Group justify="space-between" wrap="nowrap" py={6} opacity={done ? 0.5 : 1} data-testid="receipt-line">
      <Box style={{ minWidth: 0 }}>
        {item.itemType === "PRODUCT" ? (
          <Anchor component={ProductLink} productId={item.productId} fw={500}>
            {item.name}
          </Anchor>
        ) : (
          <Text fw={500}>{item.name}</Text>
        )}
        <Text size="xs" c="dimmed">
          Původně: {String(item.quantity)}x á {fmt.money(item.unitPriceGross)}
        </Text>
        <Refusal text={refusal.text} />
      </Box>
      {done ? (
        <Button size="xs" color="gray" disabled leftSection={<IconCheck size={14} />} data-testid="receipt-line-returned">
          Vráceno
        </Button>
      ) : (
        <Button
          size="xs"
          style={{ flexShrink: 0 }}
          leftSection={<IconPlus size={14} />}
          loading={add.isPending}
          onClick={() => add.mutate()}
          data-testid="receipt-line-return-btn"
        >
          Vrátit
        </Button>
      )}
    </Group>
  );
}

function ReceiptFailure() {
  return (
    <Alert color="red" title="Chyba načítání" data-testid="receipt-load-error">
      Nelze načíst detail účtenky.
    </Alert>
  );
}

export function OriginalReceiptPanel({ cart, returns }: { cart: Cart; returns: ReceiptReturns }) {
  const { receipt } = returns;
  if (returns.loading) {
    return (
      <Center py="xl">
        <Loader />
      </Center>
    );
  }
  if (!receipt || returns.failed) return <ReceiptFailure />;
  const states = receiptLineStates(receipt, cart, returns.returned);
  return (
    <Stack gap="xs" data-testid="original-receipt-panel">
      <Title order={4}>
        Původní doklad{" "}
        <Anchor component={Link} to={`/sales/${receipt.id}`}>
          {receipt.sequenceNumber}
        </Anchor>
      </Title>
      {states.map((s) => (
        <ReceiptLineRow key={s.item.id} state={s} />
      ))}
    </Stack>
  );
}

function PayoutModal({
  title,
  intro,
  label,
  maximum,
  preset,
  confirm,
  confirmColor,
  run,
  failureLog,
  customer,
  onClose,
}: {
  title: string;
  intro: ReactNode;
  label: string;
  maximum: Money;
  preset: Money;
  confirm: string;
  confirmColor: string;
  run: (amount: Money) => Promise<unknown>;
  failureLog: string;
  customer?: boolean;
  onClose: () => void;
}) {
  const fmt = useFormatter();
  const [text, setText] = useState(() => amountInputText(preset, fmt.decimalSeparator));
  // A payout to a card waits on the card service; its refusal says what to do instead.
  const [refusal, setRefusal] = useState<string | null>(null);
  const pay = useRegisterAction({
    run,
    failureLog,
    customer,
    onSuccess: () => {
      setText("");
      onClose();
    },
    onError: (err) => setRefusal(errorMessage(err)),
  });
  const amount = payoutAmount(text, maximum);
  return (
    <Modal opened onClose={onClose} title={title} centered>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          if (amount === null || pay.isPending) return;
          setRefusal(null);
          pay.mutate(amount);
        }}
        data-testid="payout-form"
      >
        <Stack>
          <Text>{intro}</Text>
          {refusal !== null && (
            <Alert color="red" title="Chyba" data-testid="payout-error">
              {refusal}
            </Alert>
          )}
          <NumberField
            label={label}
            rightSection={<Text size="sm" c="dimmed" pr={6}>Kč</Text>}
            value={text}
            onChange={(e) => setText(e.currentTarget.value)}
            data-autofocus
            data-testid="payout-amount-input"
          />
          <Group justify="flex-end">
            <Button variant="default" onClick={onClose}>
              Zrušit
            </Button>
            <Button type="submit" color={confirmColor} disabled={amount === null} loading={pay.isPending} data-testid="payout-confirm-btn">
              {confirm}
            </Button>
          </Group>
        </Stack>
      </form>
    </Modal>
  );
}

function ReceiptPaymentRow({ state, due, onReturn }: { state: ReceiptPaymentState; due: Money; onReturn: () => void }) {
  const fmt = useFormatter();
  const { payment } = state;
  const leftZero = toMinorUnits(state.left) <= 0;
  const returned = toMinorUnits(state.returnedBefore) + toMinorUnits(state.returnedHere);
  let action: ReactNode;
  if (payment.method === "VOUCHER") {
    action = (
      <Tooltip label="Vrácení na původní poukaz není možné. Využijte zákaznický kredit (nebo hotovost).">
        <Button size="xs" color="gray" disabled data-testid="receipt-payment-blocked">
          Nelze vrátit
        </Button>
      </Tooltip>
    );
  } else if (leftZero) {
    action = (
      <Badge color="green" variant="light">
        Vráceno
      </Badge>
    );
  } else {
    action = (
      <Button
        size="xs"
        style={{ flexShrink: 0 }}
        leftSection={<IconArrowBackUp size={14} />}
        disabled={toMinorUnits(due) === 0}
        onClick={onReturn}
        data-testid="receipt-payment-return-btn"
      >
        Vrátit {fmt.money(state.left)}
      </Button>
    );
  }
  return (
    <Paper withBorder p="sm" opacity={leftZero ? 0.5 : 1} data-testid="receipt-payment">
      {/* The button keeps its whole amount; the texts beside it wrap. */}
      <Group justify="space-between" wrap="nowrap">
        <Group gap="sm" wrap="nowrap" style={{ minWidth: 0, flex: 1 }}>
          <PaymentMethodIcon method={payment.method} />
          <Box>
            <Text fw={500}>{paymentMethodLabel(payment.method)}</Text>
            <Text size="xs" c="dimmed">
              Původně: {fmt.money(payment.allocatedAmount)}
              {returned !== 0 ? ` • Vráceno: ${fmt.money(moneyFromMinorUnits(returned))}` : ""}
            </Text>
          </Box>
        </Group>
        {action}
      </Group>
    </Paper>
  );
}

export function OriginalPaymentsPanel({
  cart,
  receipt,
  refunds = [],
  loading,
}: {
  cart: Cart;
  receipt: SaleDetail | null | undefined;
  refunds?: readonly SaleDetail[];
  loading: boolean;
}) {
  const [returning, setReturning] = useState<ReceiptPaymentState | null>(null);
  const [toCredit, setToCredit] = useState(false);
  const due = cart.remainingAmountGross;
  const nothingDue = toMinorUnits(due) === 0;
  if (loading) {
    return (
      <Center py="xl">
        <Loader />
      </Center>
    );
  }
  if (!receipt) return null;
  const states = receiptPaymentStates(receipt, cart, refunds);
  const minMoney = (a: Money, b: Money) => (toMinorUnits(a) <= toMinorUnits(b) ? a : b);
  return (
    <Stack data-testid="original-payments-panel">
      <Title order={4}>Původní platby</Title>
      {states.map((s) => (
        <ReceiptPaymentRow key={s.payment.id} state={s} due={due} onReturn={() => setReturning(s)} />
      ))}
      <Divider variant="dashed" />
      <Paper withBorder p="sm">
        <Group justify="space-between" wrap="nowrap">
          <Group gap="sm" wrap="nowrap">
            <IconCoins size={18} />
            <Box>
              <Text fw={500}>Zákaznický kredit</Text>
              <Text size="xs" c="dimmed">
                Převést vracenou částku na kredit
              </Text>
            </Box>
          </Group>
          {cart.customer ? (
            <Button size="xs" color="orange" disabled={nothingDue} onClick={() => setToCredit(true)} data-testid="refund-to-credit-btn">
              Vrátit na kredit
            </Button>
          ) : (
            <Tooltip label="Pro vrácení na kredit musíte k účtence přiřadit zákazníka.">
              <Button size="xs" color="gray" disabled>
                Nelze vrátit
              </Button>
            </Tooltip>
          )}
        </Group>
      </Paper>
      {returning && (
        <PayoutModal
          title="Vrácení platby"
          intro={
            <>
              Zadejte částku, kterou chcete vrátit na <b>{paymentMethodLabel(returning.payment.method)}</b>.
            </>
          }
          label="Částka k vrácení"
          maximum={minMoney(returning.left, due)}
          preset={returning.preset}
          confirm="Potvrdit vratku"
          confirmColor="green"
          run={(amount) => addSaleRefundPaymentToCart({ originalPaymentId: returning.payment.id, amount })}
          failureLog="Chyba při vrácení platby: "
          onClose={() => setReturning(null)}
        />
      )}
      {toCredit && (
        <PayoutModal
          title="Převod na kredit"
          intro={
            <>
              Zadejte částku, kterou chcete převést na <b>Zákaznický kredit</b>.
            </>
          }
          label="Částka k převedení"
          maximum={due}
          preset={due}
          confirm="Potvrdit převod"
          confirmColor="blue"
          run={(amount) => addFreeRefundPaymentToCart({ method: "CREDIT", amount })}
          failureLog="Chyba při převodu na kredit: "
          customer
          onClose={() => setToCredit(false)}
        />
      )}
    </Stack>
  );
}
