// A refund against a receipt: the earlier receipt's payments and the modal that pays out against
// one of them, capped by what it paid and what earlier refunds returned.
import {
  Alert,
  Badge,
  Box,
  Button,
  Center,
  Divider,
  Group,
  Loader,
  Modal,
  Paper,
  Stack,
  Text,
  Title,
  Tooltip,
} from "@mantine/core";
import { IconArrowBackUp, IconCoins } from "@tabler/icons-react";
import { useState, type ReactNode } from "react";
import { addFreeRefundPaymentToCart, addSaleRefundPaymentToCart, type Cart } from "../../commands/cart";
import { amountInputText, moneyFromMinorUnits, toMinorUnits, type Money } from "../../commands/currency";
import { paymentMethodLabel, refundTarget } from "../../commands/payments";
import { type SaleDetail } from "../../commands/sales";
import { NumberField } from "../../components/NumberField";
import { refusalText } from "../../components/refusal";
import { useFormatter } from "../../shell/LocaleProvider";
import { PaymentMethodIcon } from "./paymentShared";
import { dueBesideCard, payoutAmount, payoutOverMaximum, receiptPaymentStates, type ReceiptPaymentState } from "./registerRules";
import { useRegisterAction } from "./useCart";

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
    onError: (err) => setRefusal(refusalText(err)),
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
            error={payoutOverMaximum(text, maximum, fmt.money)}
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
  // A payout to a card on its way is paid back already as far as the payouts offered go.
  const due = dueBesideCard(cart);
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
              Zadejte částku, kterou chcete vrátit {refundTarget(returning.payment.method).preposition}{" "}
              <b>{refundTarget(returning.payment.method).place}</b>.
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
