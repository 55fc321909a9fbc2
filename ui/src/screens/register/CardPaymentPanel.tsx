// A card payment started on the payment terminal for the amount confirmed here.
import { Alert, Button, Group, Loader, Stack, Text, Title } from "@mantine/core";
import { useState } from "react";
import { type Money } from "../../commands/currency";
import { createMolliePayment } from "../../commands/mollie";
import { useRegisterAction } from "./useCart";
import { AmountForm, ErrorBox, failureOf, type Failure } from "./paymentShared";

export function CardPaymentPanel({
  due,
  health,
  pendingCard,
}: {
  due: Money;
  health: { online: boolean; checking: boolean };
  /** A card payment of the cart still waits on the terminal: a second one would charge twice. */
  pendingCard: boolean;
}) {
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
      {pendingCard && (
        <Alert color="blue" data-testid="card-payment-pending-notice">
          Na terminálu čeká platba kartou. Další platbu kartou lze přijmout, až bude dokončena nebo zrušena.
        </Alert>
      )}
      <AmountForm
        label="Potvrďte placenou částku"
        exact={due}
        testId="card-payment-form"
        onSubmit={(amount, reset) => {
          setError(null);
          if (!pendingCard) create.mutate(amount, { onSuccess: reset });
        }}
        submit={
          <Button
            type="submit"
            size="lg"
            disabled={!health.online || pendingCard}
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
