// An overpaid cart says so where its amount due stands, before anyone closes it: the due stops at
// zero, so without this line a cart paid twice reads as paid in green.
import { Group, Text } from "@mantine/core";
import type { Cart } from "../../commands/cart";
import { useFormatter } from "../../shell/LocaleProvider";
import { overpayment } from "./registerRules";

export function OverpaidLine({ cart, testId }: { cart: Cart; testId: string }) {
  const fmt = useFormatter();
  const over = overpayment(cart);
  if (over === null) return null;
  return (
    <Group justify="space-between" wrap="nowrap" data-testid={testId}>
      <Text c="orange" fw={700}>
        {cart.transactionType === "REFUND" ? "Vyplaceno navíc o" : "Přeplaceno o"}
      </Text>
      <Text c="orange" fw={700} size="lg" data-testid={`${testId}-amount`}>
        {fmt.money(over)}
      </Text>
    </Group>
  );
}
