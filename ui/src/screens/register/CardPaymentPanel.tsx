// A card payment started on the payment terminal for the amount confirmed here.
import { Alert, Button, Group, Stack, Text, Title } from "@mantine/core";
import { useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import type { Cart } from "../../commands/cart";
import { type Money } from "../../commands/currency";
import { createMolliePayment } from "../../commands/mollie";
import { cardNoticeStands, cardStateOf, heldHourClause, type CardState } from "./registerRules";
import { useRegisterAction } from "./useCart";
import { WaitMark } from "./WaitMark";
import { AmountForm, ErrorBox, failureOf, HEALTH_KEY, type Failure } from "./paymentShared";


export function CardPaymentPanel({
  due,
  health,
  pendingCard,
  cart,
}: {
  due: Money;
  health: { online: boolean; checking: boolean };
  /** A card payment of the cart still waits on the terminal: a second one would charge twice. */
  pendingCard: boolean;
  /** The cart, whose card money the notices follow: a refusal is not left beside what came of it. */
  cart?: Cart;
}) {
  const queryClient = useQueryClient();
  // A payment whose answer never came is being resolved with the card service: a second press
  // could charge the customer twice.
  const resolving = cart?.cardAttempts.filter((a) => a.kind === "PAYMENT") ?? [];
  const heldUntil = resolving.find((a) => a.heldUntil !== null)?.heldUntil ?? null;
  const blocked = pendingCard || resolving.length > 0;
  const [error, setError] = useState<{ failure: Failure; at: CardState | null } | null>(null);
  const create = useRegisterAction({
    run: (amount: Money) => createMolliePayment(amount),
    failureLog: "Chyba komunikace s Mollie: ",
    onError: (err) => {
      setError({
        failure: failureOf("Došlo k chybě při odesílání požadavku na terminál.")(err),
        at: cart ? cardStateOf(cart) : null,
      });
      // The terminal's state is read again at once: a request that met no service says so.
      void queryClient.invalidateQueries({ queryKey: HEALTH_KEY });
    },
  });
  const now = cart ? cardStateOf(cart) : null;
  const shown = error !== null && (error.at === null || now === null || cardNoticeStands(error.at, now));
  // A request that shows up in the cart after the refusal is the one the refusal speaks of: once
  // it is settled, the refusal goes with it.
  // (Kept as the render goes, the way React keeps what an earlier render saw.)
  if (error !== null && error.at !== null && now !== null && now.attempts > error.at.attempts && shown)
    setError({ ...error, at: { ...error.at, attempts: now.attempts } });
  if (create.isPending) {
    return (
      <Stack align="center" py="xl" data-testid="card-payment-waking">
        <WaitMark size={48} />
        <Title order={3}>Probouzím terminál...</Title>
        <Text c="dimmed">Odesílám požadavek do platební sítě Mollie.</Text>
      </Stack>
    );
  }
  return (
    <Stack>
      {health.checking ? (
        <Group gap="xs" c="gray">
          <WaitMark size={16} />
          <Text c="dimmed">Zjišťuji stav terminálu...</Text>
        </Group>
      ) : (
        <Text c={health.online ? "green" : "red"} data-testid="terminal-state">
          Stav terminálu: <b>{health.online ? "Online" : "Offline"}</b>.
        </Text>
      )}
      <ErrorBox failure={shown ? error.failure : null} />
      {pendingCard && (
        <Alert color="blue" data-testid="card-payment-pending-notice">
          Na terminálu čeká platba kartou. Další platbu kartou lze přijmout, až bude dokončena nebo zrušena.
        </Alert>
      )}
      {!pendingCard && resolving.length > 0 && (
        <Alert color="blue" data-testid="card-payment-resolving-notice">
          {heldUntil !== null
            ? `Platební služba požadavek na platbu kartou přijala a ještě jej zpracovává; pokladna platbu dohledá a zapíše sama, ${heldHourClause(heldUntil)}.`
            : "Čeká se na odpověď platební služby k odeslané platbě kartou; pokladna ji dohledá a zapíše sama."}{" "}
          Další platbu kartou lze přijmout, až bude dořešena.
        </Alert>
      )}
      <AmountForm
        label="Potvrďte placenou částku"
        exact={due}
        testId="card-payment-form"
        onSubmit={(amount, reset) => {
          setError(null);
          if (!blocked) create.mutate(amount, { onSuccess: reset });
        }}
        submit={
          <Button
            type="submit"
            size="lg"
            disabled={!health.online || blocked}
            data-testid="card-payment-submit-btn"
          >
            Přijmout platbu kartou
          </Button>
        }
      />
    </Stack>
  );
}
