// What the payment panels share: the method icons, the terminal's health, the amount field with
// its "Přesně" button and the box a refusal is shown in.
import { Alert, Button, Group, Stack, Text } from "@mantine/core";
import { useForm } from "@mantine/form";
import { IconAlertTriangle, IconCash, IconCoins, IconCreditCard, IconQrcode, IconTicket } from "@tabler/icons-react";
import { useQuery } from "@tanstack/react-query";
import { useEffect, type ReactNode } from "react";
import { assertNever } from "../../commands/assert";
import { amountInputText, type Money } from "../../commands/currency";
import { checkMollieHealth } from "../../commands/mollie";
import { type PaymentMethod } from "../../commands/payments";
import { NumberField } from "../../components/NumberField";
import { refusalText } from "../../components/refusal";
import { useFormatter } from "../../shell/LocaleProvider";
import { cardOffReason, readPositiveAmount } from "./registerRules";

const HEALTH_INTERVAL_MS = 30_000;
const OFFLINE_INTERVAL_MS = 5_000;
export const HEALTH_KEY = ["mollie-health"];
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

/**
 * The terminal is online when its last health read succeeded with at least one method and the
 * card service has not failed the register since (`trouble`: what the cart's open requests met,
 * in the back end's words).
 */
export function useTerminalHealth(
  trouble: string | null = null,
  inFlight = false,
): { online: boolean; checking: boolean; offReason: string | null } {
  const troubled = trouble !== null;
  const health = useQuery({
    queryKey: HEALTH_KEY,
    queryFn: () => checkMollieHealth(),
    // While the service cannot be reached it is asked more often: "Karta" comes back as soon as
    // the service answers, not up to half a minute later.
    refetchInterval: (query) =>
      !troubled && (query.state.data?.length ?? 0) > 0 && query.state.status === "success"
        ? HEALTH_INTERVAL_MS
        : OFFLINE_INTERVAL_MS,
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
  // The cart's requests name an outage the register met since: the terminal is not online then.
  const offReason = cardOffReason({
    status: health.status,
    error: health.error === null ? null : refusalText(health.error),
    methods: health.data?.length ?? 0,
    trouble,
    inFlight,
  });
  return { online: !troubled && health.status === "success" && health.data.length > 0, checking: health.isFetching, offReason };
}

export function AmlWarning() {
  return (
    <Alert color="red" icon={<IconAlertTriangle size={18} />} title="Varování proti praní peněz (AML)">
      Peníze musí být vráceny zákazníkovi <b>přesně tou samou platební metodou</b>, jakou byly původně přijaty. Vracení
      hotovosti za platbu provedenou kartou nebo poukazem je přísně zakázáno!
    </Alert>
  );
}

export function Kc() {
  return (
    <Text size="sm" c="dimmed" pr={6}>
      Kč
    </Text>
  );
}

export type Failure = { text: string; detail: string } | null;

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

export const failureOf = (text: string) => (error: unknown) => ({ text, detail: refusalText(error) });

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
export function AmountForm({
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
