// The payments view: the payments already in the cart on the left, the method row and the panel
// of the chosen method on the right. Each panel records one payment in the back end's cart.
import { Alert, Badge, Box, Button, Group, Loader, Modal, Paper, SimpleGrid, Stack, Text, TextInput, Title } from "@mantine/core";
import { useForm } from "@mantine/form";
import {
  IconAlertTriangle,
  IconCash,
  IconCoins,
  IconCreditCard,
  IconQrcode,
  IconTicket,
  IconTrash,
} from "@tabler/icons-react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useEffect, useState, type ReactNode } from "react";
import { commands } from "../../bindings";
import { assertNever } from "../../commands/assert";
import { addCartPayment, addFreeRefundPaymentToCart, removeCartPayment, type Cart } from "../../commands/cart";
import { amountInputText, moneyFromMinorUnits, toMinorUnits, ZERO_CZK, type Money } from "../../commands/currency";
import { optionalCustomerQuery } from "../../commands/customer";
import { errorMessage, logError } from "../../commands/logger";
import { cancelMolliePayment, checkMollieHealth, createMolliePayment } from "../../commands/mollie";
import { paymentMethodLabel, paymentStatusQuery, type PaymentMethod } from "../../commands/payments";
import { bankSettingsQuery } from "../../commands/settings";
import { findVoucherByCode } from "../../commands/vouchers";
import { unit } from "../../commands/wrap";
import { NumberField } from "../../components/NumberField";
import { useFormatter } from "../../shell/LocaleProvider";
import { CartViewSwitch, useSignedMoney, type RegisterView } from "./CartPanel";
import {
  cardRowAction,
  cashFigures,
  checkCreditAmount,
  checkVoucherAmount,
  creditMaximum,
  paymentMethodChoices,
  readPositiveAmount,
  terminalStatusLabel,
  voucherBalanceLeft,
  voucherMaximum,
  type CartPayment,
} from "./registerRules";
import { Refusal } from "./Refusal";
import { invalidateRegister, useRefusal, useRegisterAction } from "./useCart";

const HEALTH_INTERVAL_MS = 30_000;
const STATUS_INTERVAL_MS = 2_000;
const AMOUNT_MESSAGE = "Zadejte platnou částku větší než 0";

export function PaymentMethodIcon({ method, size = 18 }: { method: PaymentMethod; size?: number }) {
  switch (method) {
    case "CASH":
      return <IconCash size={size} />;
    case "CARD":
      return <IconCreditCard size={size} />;
    case "CREDIT":
      return <IconCoins size={size} />;
    case "QR":
      return <IconQrcode size={size} />;
    case "VOUCHER":
      return <IconTicket size={size} />;
    default:
      return assertNever(method);
  }
}

/** The terminal is online when its last health read succeeded with at least one method. */
export function useTerminalHealth(): { online: boolean; checking: boolean } {
  const health = useQuery({
    queryKey: ["mollie-health"],
    queryFn: () => checkMollieHealth(),
    refetchInterval: HEALTH_INTERVAL_MS,
    refetchOnWindowFocus: "always",
    retry: false,
  });
  // The request cache follows the page's visibility; the window regaining focus is read too.
  const { refetch } = health;
  useEffect(() => {
    const reread = () => void refetch();
    window.addEventListener("focus", reread);
    return () => window.removeEventListener("focus", reread);
  }, [refetch]);
  return { online: health.status === "success" && health.data.length > 0, checking: health.isFetching };
}

const openCashDrawer = () => unit(commands.openCashDrawer());

function AmlWarning() {
  return (
    <Alert color="red" icon={<IconAlertTriangle size={18} />} title="Varování proti praní peněz (AML)">
      Peníze musí být vráceny zákazníkovi <b>přesně tou samou platební metodou</b>, jakou byly původně přijaty. Vracení
      hotovosti za platbu provedenou kartou nebo poukazem je přísně zakázáno!
    </Alert>
  );
}

function PaymentRemovalModal({
  payment,
  refund,
  onClose,
}: {
  payment: CartPayment | null;
  refund: boolean;
  onClose: () => void;
}) {
  const refusal = useRefusal();
  const remove = useRegisterAction({
    run: (p: CartPayment) => removeCartPayment(p.paymentId),
    failureLog: "Chyba při odebírání platby: ",
    customer: true,
    refusal,
    onSuccess: onClose,
  });
  const clearRefusal = refusal.clear;
  useEffect(() => {
    if (payment === null) clearRefusal();
  }, [payment, clearRefusal]);
  const paidCard = payment?.method === "CARD" && payment.terminalStatus === "PAID";
  let body: ReactNode;
  if (refund) {
    body = (
      <>
        <Text>Opravdu si přejete odebrat tuto vratku z rozpracované účtenky?</Text>
        {payment?.method !== "QR" && <AmlWarning />}
      </>
    );
  } else if (paidCard) {
    body = (
      <>
        <Text>Opravdu si přejete odebrat tuto platbu z rozpracované účtenky?</Text>
        <Alert color="red" icon={<IconAlertTriangle size={18} />} title="Pozor: Peníze již byly strženy!">
          Tato platba již proběhla na terminálu. Pouhým odebráním z účtenky se peníze zákazníkovi{" "}
          <b>nevrátí automaticky</b>. Prozatím je nutné platbu stornovat ručně v administraci Mollie.
        </Alert>
      </>
    );
  } else {
    body = (
      <Text>
        Opravdu si přejete odebrat tuto platbu z rozpracované účtenky? Nezapomeňte zákazníkovi fyzicky vrátit již
        přijaté prostředky.
      </Text>
    );
  }
  return (
    <Modal opened={payment !== null} onClose={onClose} title={refund ? "Odebrání vratky" : "Odebrání platby"} centered>
      <Stack data-testid="payment-removal-modal">
        {body}
        <Refusal text={refusal.text} />
        <Group justify="flex-end">
          <Button variant="default" onClick={onClose}>
            Zrušit
          </Button>
          <Button
            color="red"
            loading={remove.isPending}
            onClick={() => payment && remove.mutate(payment)}
            data-testid="payment-removal-confirm-btn"
          >
            {refund ? "Odebrat vratku" : "Odebrat platbu"}
          </Button>
        </Group>
      </Stack>
    </Modal>
  );
}

type CardPayment = Extract<CartPayment, { method: "CARD" }>;

function CardPaymentRow({
  payment,
  refund,
  onRemove,
}: {
  payment: CardPayment;
  refund: boolean;
  onRemove: () => void;
}) {
  const queryClient = useQueryClient();
  const signed = useSignedMoney(refund);
  const pendingInCart = payment.terminalStatus === "PENDING";
  const status = useQuery({
    ...paymentStatusQuery(payment.paymentId),
    enabled: pendingInCart,
    refetchInterval: pendingInCart ? STATUS_INTERVAL_MS : false,
  });
  const shown = status.data?.status ?? payment.terminalStatus;
  const message = status.data?.message ?? payment.message;
  // A payment that has left PENDING changes what is due (and, refunded, the customer's money):
  // the cart is read again at once instead of waiting for some other action.
  useEffect(() => {
    if (pendingInCart && shown !== "PENDING") void invalidateRegister(queryClient, true);
  }, [pendingInCart, shown, queryClient]);
  const refusal = useRefusal();
  const cancel = useRegisterAction({
    run: async () => {
      if (shown === "PENDING") await cancelMolliePayment(payment.paymentId);
    },
    failureLog: "Chyba při odebírání platby kartou: ",
    customer: true,
    refusal,
    onError: () => void queryClient.invalidateQueries({ queryKey: ["cart"] }),
  });
  const pending = shown === "PENDING";
  const badge = terminalStatusLabel(shown);
  const action = cardRowAction(shown);
  return (
    <Paper withBorder p="sm" data-testid="applied-payment-row" data-method="CARD">
      <Group justify="space-between" wrap="nowrap">
        <Group gap="sm" wrap="nowrap" style={{ minWidth: 0 }}>
          {pending ? <Loader size={18} /> : <IconCreditCard size={18} />}
          <Box style={{ minWidth: 0 }}>
            <Group gap={6}>
              <Text fw={500}>Karta</Text>
              <Badge color={badge.color} variant="light" data-testid="card-payment-status">
                {badge.label}
              </Badge>
            </Group>
            {message && (
              <Text size="xs" c="dimmed">
                {message}
              </Text>
            )}
          </Box>
        </Group>
        <Group gap="sm" wrap="nowrap">
          {action === "cancel" ? (
            <Button
              color="red"
              size="xs"
              loading={cancel.isPending}
              onClick={() => cancel.mutate()}
              data-testid="card-payment-cancel-btn"
            >
              Zrušit
            </Button>
          ) : (
            <Button
              color="red"
              size="xs"
              variant="light"
              leftSection={<IconTrash size={14} />}
              onClick={onRemove}
              data-testid="payment-remove-btn"
            >
              Odebrat
            </Button>
          )}
          <Text fw={600} c={refund ? "orange" : undefined}>
            {signed(payment.amount)}
          </Text>
        </Group>
      </Group>
      <Refusal text={refusal.text} />
    </Paper>
  );
}

export function AppliedPaymentsPanel({
  cart,
  onViewChange,
}: {
  cart: Cart;
  onViewChange: (view: RegisterView) => void;
}) {
  const refund = cart.transactionType === "REFUND";
  const signed = useSignedMoney(refund);
  const [removing, setRemoving] = useState<CartPayment | null>(null);
  const due = cart.remainingAmountGross;
  return (
    <Stack h="100%" data-testid="applied-payments-panel">
      <Title order={4}>{refund ? "Aplikované vratky" : "Aplikované platby"}</Title>
      <Stack gap="xs" style={{ flex: 1, overflowY: "auto" }}>
        {cart.payments.length === 0 ? (
          <Text c="dimmed" ta="center" py="xl">
            {refund ? "Zatím nebyly aplikovány žádné vratky." : "Zatím nebyly aplikovány žádné platby."}
          </Text>
        ) : (
          cart.payments.map((p) =>
            p.method === "CARD" ? (
              <CardPaymentRow key={p.paymentId} payment={p} refund={refund} onRemove={() => setRemoving(p)} />
            ) : (
              <Paper key={p.paymentId} withBorder p="sm" data-testid="applied-payment-row" data-method={p.method}>
                <Group justify="space-between" wrap="nowrap">
                  <Group gap="sm">
                    <PaymentMethodIcon method={p.method} />
                    <Text fw={500}>{paymentMethodLabel(p.method)}</Text>
                  </Group>
                  <Group gap="sm" wrap="nowrap">
                    <Button
                      color="red"
                      size="xs"
                      variant="light"
                      leftSection={<IconTrash size={14} />}
                      onClick={() => setRemoving(p)}
                      data-testid="payment-remove-btn"
                    >
                      Odebrat
                    </Button>
                    <Text fw={600} c={refund ? "orange" : undefined}>
                      {signed(p.amount)}
                    </Text>
                  </Group>
                </Group>
              </Paper>
            ),
          )
        )}
      </Stack>
      <Stack gap={4}>
        <Group justify="space-between">
          <Text>Celková částka:</Text>
          <Text fw={700} size="lg" data-testid="payments-total">
            {signed(cart.totalPriceGross)}
          </Text>
        </Group>
        <Group justify="space-between">
          <Text>{refund ? "Zbývá vrátit:" : "K úhradě:"}</Text>
          <Text fw={700} size="lg" c={toMinorUnits(due) === 0 ? "green" : "red"} data-testid="payments-remaining">
            {signed(due)}
          </Text>
        </Group>
      </Stack>
      <Group>
        <CartViewSwitch view="payments" onChange={onViewChange} />
      </Group>
      <PaymentRemovalModal payment={removing} refund={refund} onClose={() => setRemoving(null)} />
    </Stack>
  );
}

export function PaymentMethodSwitcher({
  type,
  cart,
  method,
  onChange,
  terminalOnline,
}: {
  type: "SALE" | "REFUND";
  cart: Cart;
  method: PaymentMethod;
  onChange: (m: PaymentMethod) => void;
  terminalOnline: boolean;
}) {
  const bank = useQuery(bankSettingsQuery);
  const choices = paymentMethodChoices({
    type,
    hasCustomer: cart.customer !== null,
    merchantIban: bank.data?.merchantIban,
    terminalOnline,
  });
  return (
    <SimpleGrid cols={choices.length} spacing="xs" data-testid="payment-method-switcher">
      {choices.map((c) => (
        <Button
          key={c.method}
          h={56}
          px={4}
          variant={c.method === method ? "filled" : "light"}
          disabled={c.disabled}
          onClick={() => onChange(c.method)}
          data-testid={`payment-method-${c.method}`}
        >
          <Stack gap={2} align="center">
            <PaymentMethodIcon method={c.method} />
            <Text size="xs" fw={600} inherit>
              {paymentMethodLabel(c.method)}
            </Text>
          </Stack>
        </Button>
      ))}
    </SimpleGrid>
  );
}

function Kc() {
  return (
    <Text size="sm" c="dimmed" pr={6}>
      Kč
    </Text>
  );
}

type Failure = { text: string; detail: string } | null;

/** The panel's own sentence, then the back end's reason beneath it. */
export function ErrorBox({ failure }: { failure: Failure }) {
  if (failure === null) return null;
  return (
    <Alert color="red" title="Chyba" data-testid="payment-error">
      {failure.text}
      {failure.detail && (
        <Text size="sm" fw={500} c="red" style={{ overflowWrap: "anywhere" }} data-testid="action-refusal">
          {failure.detail}
        </Text>
      )}
    </Alert>
  );
}

const failureOf = (text: string) => (error: unknown) => ({ text, detail: errorMessage(error) });

export function CashPaymentPanel({ due, refund }: { due: Money; refund: boolean }) {
  const fmt = useFormatter();
  const [received, setReceived] = useState("");
  const [returned, setReturned] = useState("");
  const figures = cashFigures(received, returned, due);
  const refusal = useRefusal();
  const drawer = useRegisterAction({
    run: () => openCashDrawer(),
    failureLog: "Chyba při otevírání zásuvky: ",
    refusal,
  });
  const record = useRegisterAction({
    run: (amount: Money) =>
      refund ? addFreeRefundPaymentToCart({ method: "CASH", amount }) : addCartPayment({ method: "CASH", amount }),
    failureLog: "Unexpected error adding cash payment: ",
    refusal,
    onSuccess: () => {
      setReceived("");
      setReturned("");
    },
  });
  const notice = (() => {
    switch (figures.notice) {
      case "partial":
        return (
          <Text c="orange" fw={600} data-testid="cash-notice">
            {refund ? "Částečné vrácení" : "Částečná úhrada"} ({fmt.money(figures.net)})
          </Text>
        );
      case "full":
        return (
          <Text c="green" fw={600} data-testid="cash-notice">
            {refund ? "Plné vrácení" : "Plná úhrada"}
          </Text>
        );
      case "over":
        return (
          <Text c="blue" fw={600} data-testid="cash-notice">
            {refund ? "Přeplatek (Zákazník dostal více) (+" : "Přeplatek / Spropitné (+"}
            {fmt.money(figures.difference)})
          </Text>
        );
      case "invalid":
        return (
          <Text c="red" fw={600} data-testid="cash-notice">
            Neplatná částka
          </Text>
        );
      default:
        return assertNever(figures.notice);
    }
  })();
  return (
    <form
      onSubmit={(e) => {
        e.preventDefault();
        if (figures.notice !== "invalid" && !record.isPending) record.mutate(figures.net);
      }}
      data-testid="cash-payment-form"
    >
      <Stack>
        <Group align="flex-end" wrap="nowrap">
          <NumberField
            style={{ flex: 1 }}
            size="lg"
            label={refund ? "Vydáno zákazníkovi" : "Přijato od zákazníka"}
            rightSection={<Kc />}
            value={received}
            onChange={(e) => setReceived(e.currentTarget.value)}
            data-autofocus
            autoFocus
            data-testid="cash-received-input"
          />
          <Stack gap={2} align="stretch">
            <Text size="xs" c="dimmed">
              {refund ? "K vrácení (přesně)" : "K úhradě (přesně)"}
            </Text>
            <Button
              variant="light"
              size="lg"
              onClick={() => {
                setReceived(amountInputText(due, fmt.decimalSeparator));
                setReturned(amountInputText(ZERO_CZK, fmt.decimalSeparator));
              }}
              data-testid="cash-exact-btn"
            >
              {fmt.money(due)}
            </Button>
          </Stack>
        </Group>
        <Group align="flex-end" wrap="nowrap">
          <NumberField
            style={{ flex: 1 }}
            size="lg"
            label={refund ? "Přijato zpět (Kč)" : "Skutečně vráceno (Kč)"}
            rightSection={<Kc />}
            value={returned}
            onChange={(e) => setReturned(e.currentTarget.value)}
            data-testid="cash-returned-input"
          />
          <Stack gap={2} align="stretch">
            <Text size="xs" c="dimmed">
              {refund ? "Zákazník vrací (teoreticky)" : "K vrácení (teoreticky)"}
            </Text>
            <Button
              variant="light"
              size="lg"
              onClick={() => setReturned(amountInputText(figures.change, fmt.decimalSeparator))}
              data-testid="cash-change-btn"
            >
              {fmt.money(figures.change)}
            </Button>
          </Stack>
        </Group>
        {notice}
        {/* The confirmation keeps its whole label on a row of its own, also in a half of 1024 px. */}
        <Stack gap="xs">
          <Button
            type="submit"
            size="lg"
            color="green"
            disabled={figures.notice === "invalid" || record.isPending}
            data-testid="cash-confirm-btn"
          >
            {refund ? "Potvrdit vydání hotovosti" : "Potvrdit přijetí hotovosti"}
          </Button>
          <Button variant="default" loading={drawer.isPending} onClick={() => drawer.mutate()} data-testid="open-drawer-btn">
            Otevřít zásuvku
          </Button>
        </Stack>
        <Refusal text={refusal.text} />
      </Stack>
    </form>
  );
}

/** A payment's amount field with the "Přesně" button beside it that fills in `exact`. */
export function ExactAmountField({
  label,
  exact,
  disabled,
  inputProps,
  onExact,
}: {
  label: string;
  exact: Money;
  disabled?: boolean;
  inputProps: ReturnType<ReturnType<typeof useForm<{ amount: string }>>["getInputProps"]>;
  onExact: (text: string) => void;
}) {
  const fmt = useFormatter();
  return (
    <Group align="flex-end" wrap="nowrap">
      <NumberField
        style={{ flex: 1 }}
        size="lg"
        label={label}
        withAsterisk
        rightSection={<Kc />}
        disabled={disabled}
        data-autofocus
        autoFocus
        data-testid="payment-amount-input"
        {...inputProps}
      />
      <Stack gap={2}>
        <Text size="xs" c="dimmed">
          Přesně
        </Text>
        <Button
          variant="light"
          size="lg"
          disabled={disabled}
          onClick={() => onExact(amountInputText(exact, fmt.decimalSeparator))}
          data-testid="payment-exact-btn"
        >
          {fmt.money(exact)}
        </Button>
      </Stack>
    </Group>
  );
}

/** One amount field with its "Přesně" button, checked on submit; shared by card, QR and bank payouts. */
function AmountForm({
  label,
  exact,
  submit,
  onSubmit,
  disabled,
  testId,
}: {
  label: string;
  exact: Money;
  submit: ReactNode;
  onSubmit: (amount: Money, reset: () => void) => void;
  disabled?: boolean;
  testId: string;
}) {
  const form = useForm({
    initialValues: { amount: "" },
    validate: { amount: (v: string) => ("error" in readPositiveAmount(v, AMOUNT_MESSAGE) ? AMOUNT_MESSAGE : null) },
  });
  return (
    <form
      onSubmit={form.onSubmit((v) => {
        const read = readPositiveAmount(v.amount, AMOUNT_MESSAGE);
        if ("money" in read) onSubmit(read.money, () => form.reset());
      })}
      data-testid={testId}
    >
      <Stack>
        <ExactAmountField
          label={label}
          exact={exact}
          disabled={disabled}
          inputProps={form.getInputProps("amount")}
          onExact={(t) => form.setFieldValue("amount", t)}
        />
        {submit}
      </Stack>
    </form>
  );
}

export function CardPaymentPanel({ due, health }: { due: Money; health: { online: boolean; checking: boolean } }) {
  const [error, setError] = useState<Failure>(null);
  const create = useRegisterAction({
    run: (amount: Money) => createMolliePayment(amount),
    failureLog: "Chyba komunikace s Mollie: ",
    onError: (err) => setError(failureOf("Došlo k chybě při odesílání požadavku na terminál.")(err)),
  });
  if (create.isPending) {
    return (
      <Stack align="center" py="xl" data-testid="card-payment-waking">
        <Loader size="xl" />
        <Title order={3}>Probouzím terminál...</Title>
        <Text c="dimmed">Odesílám požadavek do platební sítě Mollie.</Text>
      </Stack>
    );
  }
  return (
    <Stack>
      {health.checking ? (
        <Group gap="xs" c="gray">
          <Loader size="xs" color="gray" />
          <Text c="dimmed">Zjišťuji stav terminálu...</Text>
        </Group>
      ) : (
        <Text c={health.online ? "green" : "red"} data-testid="terminal-state">
          Stav terminálu: <b>{health.online ? "Online" : "Offline"}</b>.
        </Text>
      )}
      <ErrorBox failure={error} />
      <AmountForm
        label="Potvrďte placenou částku"
        exact={due}
        testId="card-payment-form"
        onSubmit={(amount, reset) => {
          setError(null);
          create.mutate(amount, { onSuccess: reset });
        }}
        submit={
          <Button
            type="submit"
            size="lg"
            disabled={!health.online}
            loading={health.checking}
            data-testid="card-payment-submit-btn"
          >
            Přijmout platbu kartou
          </Button>
        }
      />
    </Stack>
  );
}

export function QrPaymentPanel({ due }: { due: Money }) {
  const [error, setError] = useState<Failure>(null);
  const record = useRegisterAction({
    run: (amount: Money) => addCartPayment({ method: "QR", amount }),
    failureLog: "Chyba QR platby: ",
    onError: (err) => setError(failureOf("Došlo k interní chybě při uložení platby.")(err)),
  });
  return (
    <Stack>
      <ErrorBox failure={error} />
      <AmountForm
        label="Potvrďte placenou částku"
        exact={due}
        testId="qr-payment-form"
        onSubmit={(amount, reset) => {
          setError(null);
          record.mutate(amount, { onSuccess: reset });
        }}
        submit={
          <Button type="submit" size="lg" loading={record.isPending} data-testid="qr-payment-submit-btn">
            Přijmout QR platbu
          </Button>
        }
      />
    </Stack>
  );
}

type FoundVoucher = NonNullable<Awaited<ReturnType<typeof findVoucherByCode>>>;

export function VoucherPaymentPanel({ due, payments = [] }: { due: Money; payments?: readonly CartPayment[] }) {
  const fmt = useFormatter();
  const [voucher, setVoucher] = useState<FoundVoucher | null>(null);
  const [checking, setChecking] = useState(false);
  const [unexpected, setUnexpected] = useState<string | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const codeForm = useForm({
    initialValues: { code: "" },
    validate: { code: (v: string) => (v.trim() === "" ? "Zadejte kód poukazu" : null) },
  });
  const balanceLeft = voucher ? voucherBalanceLeft(voucher.id, voucher.remainingValue, payments) : ZERO_CZK;
  const maximum = voucherMaximum(balanceLeft, due);
  const maximumMinor = voucher ? toMinorUnits(maximum) : null;
  const amountForm = useForm({ initialValues: { amount: "" } });
  // What the voucher can still pay changes with every payment of the cart: the field offers it.
  const setAmount = amountForm.setFieldValue;
  useEffect(() => {
    if (maximumMinor !== null) setAmount("amount", amountInputText(moneyFromMinorUnits(maximumMinor), fmt.decimalSeparator));
  }, [maximumMinor, setAmount, fmt.decimalSeparator]);
  const apply = useRegisterAction({
    run: (amount: Money) => {
      if (!voucher) throw new Error("Poukaz není ověřen");
      return addCartPayment({ method: "VOUCHER", amount, voucherId: voucher.id });
    },
    failureLog: "Chyba při uplatnění poukazu: ",
    onError: (err) => setFailure(errorMessage(err) || "Došlo k chybě."),
  });

  const verify = async (code: string) => {
    setUnexpected(null);
    setChecking(true);
    try {
      const found = await findVoucherByCode(code);
      if (found === null) codeForm.setFieldError("code", "Poukaz s tímto kódem nebyl nalezen");
      else if (found.status !== "ACTIVE") codeForm.setFieldError("code", `Tento poukaz nelze použít (Stav: ${found.status})`);
      else {
        setVoucher(found);
        setFailure(null);
      }
    } catch (err) {
      logError(`Chyba při ověřování poukazu: ${errorMessage(err)}`);
      setUnexpected("Neočekávaná chyba při ověřování poukazu.");
    } finally {
      setChecking(false);
    }
  };

  if (voucher === null) {
    return (
      <form onSubmit={codeForm.onSubmit((v) => void verify(v.code))} data-testid="voucher-code-form">
        <Stack>
          {unexpected && (
            <Alert color="red" title="Chyba">
              {unexpected}
            </Alert>
          )}
          <TextInput
            size="lg"
            label="Kód dárkového poukazu"
            placeholder="Zadejte kód..."
            data-autofocus
            autoFocus
            data-testid="voucher-code-input"
            {...codeForm.getInputProps("code")}
          />
          <Button type="submit" color="violet" size="lg" loading={checking} data-testid="voucher-verify-btn">
            Ověřit poukaz
          </Button>
        </Stack>
      </form>
    );
  }
  return (
    <form
      onSubmit={amountForm.onSubmit((v) => {
        const r = checkVoucherAmount(v.amount, maximum, fmt.money);
        if ("error" in r) {
          amountForm.setFieldError("amount", r.error);
          return;
        }
        setFailure(null);
        apply.mutate(r.money);
      })}
      data-testid="voucher-amount-form"
    >
      <Stack>
        <TextInput size="lg" label="Kód dárkového poukazu" value={voucher.code} disabled readOnly />
        <Paper withBorder p="sm">
          <Group justify="space-between">
            <Text>Zůstatek poukazu:</Text>
            <Text fw={700} c="violet" data-testid="voucher-balance">
              {fmt.money(balanceLeft)}
            </Text>
          </Group>
        </Paper>
        {failure && (
          <Alert color="red" title="Chyba" data-testid="payment-error">
            {failure}
          </Alert>
        )}
        <NumberField
          size="lg"
          label="Částka k uplatnění (Kč)"
          rightSection={<Kc />}
          data-autofocus
          autoFocus
          data-testid="voucher-amount-input"
          {...amountForm.getInputProps("amount")}
        />
        <Group grow>
          <Button variant="default" onClick={() => setVoucher(null)} data-testid="voucher-other-code-btn">
            Zadat jiný kód
          </Button>
          <Button type="submit" color="violet" loading={apply.isPending} data-testid="voucher-apply-btn">
            Uplatnit poukaz
          </Button>
        </Group>
      </Stack>
    </form>
  );
}

export function CreditPaymentPanel({ cart, refund }: { cart: Cart; refund: boolean }) {
  const fmt = useFormatter();
  const customer = useQuery(optionalCustomerQuery(cart.customer?.id));
  const [error, setError] = useState<Failure>(null);
  const due = cart.remainingAmountGross;
  const balance = customer.data ? customer.data.creditBalance : null;
  const maximum = creditMaximum(due, balance, refund);
  const locked = !customer.data || (!refund && (balance === null || toMinorUnits(balance) <= 0));
  const record = useRegisterAction({
    run: (amount: Money) =>
      refund ? addFreeRefundPaymentToCart({ method: "CREDIT", amount }) : addCartPayment({ method: "CREDIT", amount }),
    failureLog: "Chyba při práci s kreditem: ",
    customer: true,
    onError: (err) => setError(failureOf("Došlo k interní chybě při uložení platby.")(err)),
  });
  const form = useForm({ initialValues: { amount: "" } });
  const check = (v: string) => checkCreditAmount(v, { due, balance, refund, formatMoney: fmt.money });
  return (
    <form
      onSubmit={form.onSubmit((v) => {
        const r = check(v.amount);
        if ("error" in r) {
          form.setFieldError("amount", r.error);
          return;
        }
        setError(null);
        record.mutate(r.money, { onSuccess: () => form.reset() });
      })}
      data-testid="credit-payment-form"
    >
      <Stack>
        <Alert color="blue" title={refund ? "Připsání na kredit" : "Platba z kreditu"}>
          {refund
            ? "Částka bude po uzavření účtenky připsána na zákaznický účet a bude ji moci využít při dalším nákupu."
            : "Částka bude zákazníkovi po uzavření účtenky stržena z jeho kreditního zůstatku."}
        </Alert>
        <Paper withBorder p="sm">
          <Group justify="space-between">
            <Text>Disponibilní kredit zákazníka:</Text>
            <Text fw={700} data-testid="credit-balance">
              {balance === null ? "Načítám..." : fmt.money(balance)}
            </Text>
          </Group>
        </Paper>
        <ErrorBox failure={error} />
        <ExactAmountField
          label={refund ? "Částka k připsání na kredit" : "Částka k úhradě kreditem"}
          exact={maximum}
          disabled={locked}
          inputProps={form.getInputProps("amount")}
          onExact={(t) => form.setFieldValue("amount", t)}
        />
        <Button
          type="submit"
          size="lg"
          color={refund ? "orange" : "blue"}
          loading={record.isPending || customer.isFetching}
          data-testid="credit-payment-submit-btn"
        >
          {refund ? "Připsat na kredit" : "Zaplatit kreditem"}
        </Button>
      </Stack>
    </form>
  );
}

