// The row of payment methods above the chosen method's panel.
import { Button, Group, SimpleGrid, Stack, Text, useMantineTheme } from "@mantine/core";
import { useQuery } from "@tanstack/react-query";
import { useId } from "react";
import { type Cart } from "../../commands/cart";
import { paymentMethodLabel, type PaymentMethod } from "../../commands/payments";
import { bankSettingsQuery } from "../../commands/settings";
import { methodColumns, paymentMethodChoices } from "./registerRules";
import { useWidth } from "./useWidth";
import { PaymentMethodIcon } from "./paymentShared";

export function PaymentMethodSwitcher({
  type,
  cart,
  method,
  onChange,
  terminalOnline,
  cardOffReason = null,
}: {
  type: "SALE" | "REFUND";
  cart: Cart;
  method: PaymentMethod;
  onChange: (m: PaymentMethod) => void;
  terminalOnline: boolean;
  /** Why "Karta" is off, said under the row while it is. */
  cardOffReason?: string | null;
}) {
  const reasonId = useId();
  const bank = useQuery(bankSettingsQuery);
  const choices = paymentMethodChoices({
    type,
    hasCustomer: cart.customer !== null,
    merchantIban: bank.data?.merchantIban,
    terminalOnline,
  });
  // As many in a row as keep their words whole; at the largest scale they take two rows.
  const { ref, width } = useWidth<HTMLDivElement>();
  const { scale } = useMantineTheme();
  const cols = methodColumns(choices.length, width, scale);
  // In more than one row each button is a line, its icon beside its word: the rows stay low.
  const wrapped = cols < choices.length;
  const cardOff = choices.some((c) => c.method === "CARD" && c.disabled) ? cardOffReason : null;
  return (
    <Stack gap={4}>
      <SimpleGrid ref={ref} cols={cols} spacing="xs" verticalSpacing={wrapped ? 4 : "xs"} data-testid="payment-method-switcher">
        {choices.map((c) => (
          <Button
            key={c.method}
            h={wrapped ? 24 : 56}
            px={wrapped ? 2 : 4}
            variant={c.method === method ? "filled" : "light"}
            disabled={c.disabled}
            onClick={() => onChange(c.method)}
            aria-describedby={c.method === "CARD" && cardOff ? reasonId : undefined}
            data-testid={`payment-method-${c.method}`}
          >
            {wrapped ? (
              // The word in the row's small type beside a small icon: "Hotovost" whole in a
              // third of the column at the largest scale.
              <Group gap={4} wrap="nowrap" justify="center">
                <PaymentMethodIcon method={c.method} size={16} />
                <Text size="xs" fw={600}>
                  {paymentMethodLabel(c.method)}
                </Text>
              </Group>
            ) : (
              <Stack gap={2} align="center">
                <PaymentMethodIcon method={c.method} />
                <Text size="xs" fw={600} inherit>
                  {paymentMethodLabel(c.method)}
                </Text>
              </Stack>
            )}
          </Button>
        ))}
      </SimpleGrid>
      {cardOff && (
        <Text id={reasonId} size="xs" c="red.9" data-testid="card-off-reason">
          {cardOff}
        </Text>
      )}
    </Stack>
  );
}
