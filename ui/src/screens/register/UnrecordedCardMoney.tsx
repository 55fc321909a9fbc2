// Card money the card service made that no document of the shop holds: a request closed as
// "not made" that the service made after all, or one whose cart was gone when it turned up. The
// cashier, who may have taken the amount another way meanwhile, and the manager are shown it
// until it is settled: at the service (withdrawn there), or, once money moved, until a manager
// confirms on the home screen that it has been dealt with.
import { Alert, Button, Container, Group, Stack, Text } from "@mantine/core";
import { IconCreditCardOff } from "@tabler/icons-react";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { useRef } from "react";
import { confirmUnrecordedCardMoney, unrecordedCardMoneyQuery, type UnrecordedCardMoney } from "../../commands/mollie";
import { Refusal } from "../../components/Refusal";
import { useFormatter } from "../../shell/LocaleProvider";
import { useAuthStore } from "../../stores/auth";

// The card poller looks for closed requests at growing intervals; the register learns of a
// find within this while it is shown.
export const UNRECORDED_REREAD_MS = 10_000;

export function titleOf(item: UnrecordedCardMoney): string {
  const what = item.kind === "REFUND" ? "Vratka na kartu" : "Platba kartou";
  return item.state === "OPEN" ? `${what} bez dokladu – u platební služby stále otevřená` : `${what} bez dokladu`;
}

export function UnrecordedItem({ item, confirmable }: { item: UnrecordedCardMoney; confirmable: boolean }) {
  const fmt = useFormatter();
  const queryClient = useQueryClient();
  const confirmButton = useRef<HTMLButtonElement>(null);
  // Whatever the answer, the list is read again at once: a notice another manager (or another
  // window) confirmed meanwhile is refused here and goes with that read. Once the pressed button
  // is gone with its notice, the focus goes to the next one's, else to the screen's first
  // control, never to the page itself.
  const settle = async () => {
    const pressed = confirmButton.current;
    await queryClient.invalidateQueries({ queryKey: unrecordedCardMoneyQuery.queryKey });
    const attempt = (left: number) => {
      if (pressed !== null && pressed.isConnected) {
        if (left > 0) requestAnimationFrame(() => attempt(left - 1));
        return;
      }
      const active = document.activeElement;
      if (active !== null && active !== document.body) return;
      const next =
        document.querySelector<HTMLElement>('[data-testid="unrecorded-card-money-confirm"]') ??
        document.querySelector<HTMLElement>("main a[href], main button:not([disabled])");
      next?.focus();
    };
    requestAnimationFrame(() => attempt(30));
  };
  const confirm = useMutation({
    mutationFn: () => confirmUnrecordedCardMoney(item.attemptId),
    onSuccess: settle,
    onError: settle,
    meta: { failureLog: "Potvrzení vyřízení platby kartou bez dokladu selhalo: " },
  });
  return (
    <Alert
      color="red"
      variant={item.state === "OPEN" ? "filled" : "light"}
      icon={<IconCreditCardOff />}
      title={titleOf(item)}
      data-testid="unrecorded-card-money-item"
      data-state={item.state}
    >
      <Stack gap="xs">
        <Text size="sm">{item.message}</Text>
        <Text size="xs">
          Požadavek z {fmt.dateTimeShort(item.createdAt)}.{" "}
          {item.state === "OPEN"
            ? "Zpráva zmizí, jakmile platební služba platbu zruší."
            : "Zpráva zmizí, až vedoucí na úvodní obrazovce potvrdí, že je věc vyřízena."}
        </Text>
        {confirmable && item.state === "TAKEN" && (
          <Group>
            <Button
              size="xs"
              color="gray"
              variant="white"
              loading={confirm.isPending}
              onClick={() => confirm.mutate()}
              ref={confirmButton}
              data-testid="unrecorded-card-money-confirm"
            >
              Vyřízeno
            </Button>
          </Group>
        )}
        <Refusal error={confirm.error} title="Potvrzení se nepodařilo uložit" />
      </Stack>
    </Alert>
  );
}

/** The list, or nothing while there is none; `confirmable` offers the manager's confirmation. */
export function UnrecordedCardMoneyNotice({ confirmable = false }: { confirmable?: boolean }) {
  const unrecorded = useQuery({
    ...unrecordedCardMoneyQuery,
    staleTime: 0,
    refetchInterval: UNRECORDED_REREAD_MS,
    refetchOnWindowFocus: "always",
  });
  const items = unrecorded.data ?? [];
  if (items.length === 0) return null;
  return (
    <Stack gap="xs" mb="md" data-testid="unrecorded-card-money">
      {items.map((item) => (
        <UnrecordedItem key={item.attemptId} item={item} confirmable={confirmable} />
      ))}
    </Stack>
  );
}

/** On the home screen, for a manager, with the confirmation of what has been dealt with. */
export function HomeUnrecordedCardMoney() {
  const isManager = useAuthStore((s) => s.user?.role === "MANAGER");
  if (!isManager) return null;
  return (
    <Container size="xl" mt="xl">
      <UnrecordedCardMoneyNotice confirmable />
    </Container>
  );
}
