// An overpaid cart says so where its amount due stands, before anyone closes it: the due stops at
// zero, so without this line a cart paid twice reads as paid in green.
import { Group, Text } from "@mantine/core";
import type { Cart } from "../../commands/cart";
import { useFormatter } from "../../shell/LocaleProvider";
import { overpayment } from "./registerRules";

/** What the payments of `cart` exceed its total by, as the page writes money; null when they do not. */
export function useOverpaidText(cart: Cart): string | null {
  const fmt = useFormatter();
  const over = overpayment(cart);
  return over === null ? null : fmt.money(over);
}

export function OverpaidLine({ amount, refund, testId }: { amount: string; refund: boolean; testId: string }) {
  return (
    <Group justify="space-between" wrap="nowrap" data-testid={testId}>
      <Text c="orange" fw={700}>
        {refund ? "Vyplaceno navíc o" : "Přeplaceno o"}
      </Text>
      <Text c="orange" fw={700} size="lg" data-testid={`${testId}-amount`}>
        {amount}
      </Text>
    </Group>
  );
}
