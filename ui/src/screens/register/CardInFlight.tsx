// Card money whose outcome is not known yet, as the register shows it wherever the amount due
// stands: the requests still being checked with the card service (their answer never came), and
// the warning that part of the amount due may already be on its way by card.
import { Badge, Box, Group, Paper, Stack, Text } from "@mantine/core";
import { IconCreditCard } from "@tabler/icons-react";
import { isZeroMoney, type Money } from "../../commands/currency";
import type { Cart } from "../../commands/cart";
import { useFormatter } from "../../shell/LocaleProvider";
import { cardMoneyInFlight, terminalStatusLabel } from "./registerRules";
import { WaitMark } from "./WaitMark";

// A refund's amounts carry "-", as elsewhere in the register.
function useSignedMoney(refund: boolean) {
  const fmt = useFormatter();
  return (money: Money) => `${refund && !isZeroMoney(money) ? "-" : ""}${fmt.money(money)}`;
}

type CardAttempt = Cart["cardAttempts"][number];

function upperFirst(text: string): string {
  return text.charAt(0).toUpperCase() + text.slice(1);
}

/** One request the card service has not answered: nothing to cancel, the register finds it out. */
export function CardAttemptRow({ attempt, refund }: { attempt: CardAttempt; refund: boolean }) {
  const signed = useSignedMoney(refund);
  const what = attempt.kind === "REFUND" ? "Vratka" : "Platba";
  return (
    <Paper withBorder p="sm" data-testid="card-attempt-row">
      <Group justify="space-between" wrap="nowrap">
        <Group gap="sm" wrap="nowrap" style={{ minWidth: 0 }}>
          <WaitMark size={18} />
          <Box style={{ minWidth: 0 }}>
            <Group gap={6}>
              <Text fw={500}>Karta</Text>
              <Badge color="blue" variant="light">
                Ověřuje se u platební služby
              </Badge>
            </Group>
            <Text size="xs" c="dimmed" data-testid="card-attempt-text">
              {what} kartou se ověřuje u platební služby, pokladna ji dohledá a zapíše sama.
            </Text>
            {attempt.trouble && (
              <Text size="xs" c="orange" data-testid="card-attempt-trouble">
                {upperFirst(attempt.trouble)}. Účtenku můžete mezitím zaparkovat.
              </Text>
            )}
          </Box>
        </Group>
        <Text fw={600} c={refund ? "orange" : undefined}>
          {signed(attempt.amount)}
        </Text>
      </Group>
    </Paper>
  );
}

/** Beside the amount due: how much of it card money may already cover. */
export function CardInFlightNote({ cart, testId }: { cart: Cart; testId: string }) {
  const refund = cart.transactionType === "REFUND";
  const signed = useSignedMoney(refund);
  const inFlight = cardMoneyInFlight(cart);
  if (isZeroMoney(inFlight)) return null;
  return (
    <Text size="sm" c="blue" ta="right" data-testid={testId}>
      Z toho {signed(inFlight)} {refund ? "se vrací" : "se platí"} kartou – čeká se na výsledek.
    </Text>
  );
}

/**
 * The cart view's short account of the card money: every card payment with its state, and every
 * request still being checked. The payments tab shows the same with its controls.
 */
export function CartCardMoney({ cart }: { cart: Cart }) {
  const refund = cart.transactionType === "REFUND";
  const signed = useSignedMoney(refund);
  const cards = cart.payments.filter((p) => p.method === "CARD");
  if (cards.length === 0 && cart.cardAttempts.length === 0) return null;
  return (
    <Stack gap={4} data-testid="cart-card-money">
      {cards.map((p) => {
        const badge = terminalStatusLabel(p.terminalStatus);
        return (
          <Group key={p.paymentId} justify="space-between" wrap="nowrap" data-testid="cart-card-row">
            <Group gap="xs" wrap="nowrap">
              {p.terminalStatus === "PENDING" ? <WaitMark size={14} /> : <IconCreditCard size={14} />}
              <Text size="sm">Karta</Text>
              <Badge color={badge.color} variant="light" size="sm" data-testid="cart-card-status">
                {badge.label}
              </Badge>
            </Group>
            <Text size="sm" fw={600}>
              {signed(p.amount)}
            </Text>
          </Group>
        );
      })}
      {cart.cardAttempts.map((a, i) => (
        <CardAttemptRow key={`${a.createdAt}-${i}`} attempt={a} refund={refund} />
      ))}
    </Stack>
  );
}
