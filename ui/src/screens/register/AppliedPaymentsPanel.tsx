// The payments already in the cart, each with its way out: a pending card payment is cancelled on the
// terminal, any other payment removed after a confirmation.
import { Alert, Badge, Box, Button, Group, Modal, Paper, Stack, Text, Title } from "@mantine/core";
import { IconAlertTriangle, IconCreditCard, IconTrash } from "@tabler/icons-react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useEffect, useState, type ReactNode } from "react";
import { removeCartPayment, type Cart } from "../../commands/cart";
import { toMinorUnits } from "../../commands/currency";
import { cancelMolliePayment } from "../../commands/mollie";
import { paymentMethodLabel, paymentStatusQuery } from "../../commands/payments";
import { CartViewSwitch, useSignedMoney, type RegisterView } from "./CartPanel";
import { OverpaidLine, useOverpaidText } from "./Overpayment";
import { cardRowAction, cardServiceNote, terminalStatusLabel, type CartPayment } from "./registerRules";
import { Refusal } from "./Refusal";
import { invalidateRegister, useRefusal, useRegisterAction } from "./useCart";
import { AmlWarning, PaymentMethodIcon } from "./paymentShared";
import { CardAttemptRow, CardInFlightNote } from "./CardInFlight";
import { WaitMark } from "./WaitMark";

const STATUS_INTERVAL_MS = 2_000;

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
  // Once the cart reads the payment as settled, the cart's state is the one shown: a status read
  // from while it was pending stays in the request cache and would keep the cancel button up.
  const shown = pendingInCart ? (status.data?.status ?? payment.terminalStatus) : payment.terminalStatus;
  const message = cardServiceNote(shown, pendingInCart ? (status.data?.message ?? payment.message) : payment.message);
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
          {pending ? <WaitMark size={18} /> : <IconCreditCard size={18} />}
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
  const overpaid = useOverpaidText(cart);
  return (
    <Stack h="100%" data-testid="applied-payments-panel">
      <Title order={4}>{refund ? "Aplikované vratky" : "Aplikované platby"}</Title>
      <Stack gap="xs" style={{ flex: 1, overflowY: "auto" }}>
        {cart.cardAttempts.map((a, i) => (
          <CardAttemptRow key={`${a.createdAt}-${i}`} attempt={a} refund={refund} />
        ))}
        {cart.payments.length === 0 && cart.cardAttempts.length === 0 ? (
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
        {overpaid === null ? (
          <Group justify="space-between">
            <Text>{refund ? "Zbývá vrátit:" : "K úhradě:"}</Text>
            <Text fw={700} size="lg" c={toMinorUnits(due) === 0 ? "green" : "red"} data-testid="payments-remaining">
              {signed(due)}
            </Text>
          </Group>
        ) : (
          <OverpaidLine amount={overpaid} refund={refund} testId="payments-overpaid" />
        )}
        <CardInFlightNote cart={cart} testId="payments-card-in-flight" />
      </Stack>
      <Group>
        <CartViewSwitch view="payments" onChange={onViewChange} />
      </Group>
      <PaymentRemovalModal payment={removing} refund={refund} onClose={() => setRemoving(null)} />
    </Stack>
  );
}
