// The row of payment methods above the chosen method's panel.
import { Button, SimpleGrid, Stack, Text } from "@mantine/core";
import { useQuery } from "@tanstack/react-query";
import { type Cart } from "../../commands/cart";
import { paymentMethodLabel, type PaymentMethod } from "../../commands/payments";
import { bankSettingsQuery } from "../../commands/settings";
import { paymentMethodChoices } from "./registerRules";
import { PaymentMethodIcon } from "./paymentShared";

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
