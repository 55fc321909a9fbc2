// Cash taken or paid out, with the change worked out from what was handed over.
import { Button, Group, Stack, Text } from "@mantine/core";
import { useState } from "react";
import { commands } from "../../bindings";
import { assertNever } from "../../commands/assert";
import { addCartPayment, addFreeRefundPaymentToCart } from "../../commands/cart";
import { amountInputText, ZERO_CZK, type Money } from "../../commands/currency";
import { unit } from "../../commands/wrap";
import { NumberField } from "../../components/NumberField";
import { useFormatter } from "../../shell/LocaleProvider";
import { cashFigures } from "./registerRules";
import { Refusal } from "./Refusal";
import { useRefusal, useRegisterAction } from "./useCart";
import { Kc } from "./paymentShared";

const openCashDrawer = () => unit(commands.openCashDrawer());

export function CashPaymentPanel({ due, refund }: { due: Money; refund: boolean }) {
  const fmt = useFormatter();
  const [received, setReceived] = useState("");
  const [returned, setReturned] = useState("");
  const figures = cashFigures(received, returned, due);
  const refusal = useRefusal();
  const drawer = useRegisterAction({
    run: () => openCashDrawer(),
    failureLog: "Chyba při otevírání zásuvky: ",
    refusal,
  });
  const record = useRegisterAction({
    run: (amount: Money) =>
      refund ? addFreeRefundPaymentToCart({ method: "CASH", amount }) : addCartPayment({ method: "CASH", amount }),
    failureLog: "Unexpected error adding cash payment: ",
    refusal,
    onSuccess: () => {
      setReceived("");
      setReturned("");
    },
  });
  const notice = (() => {
    switch (figures.notice) {
      case "partial":
        return (
          <Text c="orange" fw={600} data-testid="cash-notice">
            {refund ? "Částečné vrácení" : "Částečná úhrada"} ({fmt.money(figures.net)})
          </Text>
        );
      case "full":
        return (
          <Text c="green" fw={600} data-testid="cash-notice">
            {refund ? "Plné vrácení" : "Plná úhrada"}
          </Text>
        );
      case "over":
        return (
          <Text c="blue" fw={600} data-testid="cash-notice">
            {refund ? "Přeplatek (Zákazník dostal více) (+" : "Přeplatek / Spropitné (+"}
            {fmt.money(figures.difference)})
          </Text>
        );
      case "invalid":
        return (
          <Text c="red" fw={600} data-testid="cash-notice">
            Neplatná částka
          </Text>
        );
      default:
        return assertNever(figures.notice);
    }
  })();
  return (
    <form
      onSubmit={(e) => {
        e.preventDefault();
        if (figures.notice !== "invalid" && !record.isPending) record.mutate(figures.net);
      }}
      data-testid="cash-payment-form"
    >
      <Stack>
        <Group align="flex-end" wrap="nowrap">
          <NumberField
            style={{ flex: 1 }}
            size="lg"
            label={refund ? "Vydáno zákazníkovi" : "Přijato od zákazníka"}
            rightSection={<Kc />}
            value={received}
            onChange={(e) => setReceived(e.currentTarget.value)}
            data-autofocus
            autoFocus
            data-testid="cash-received-input"
          />
          <Stack gap={2} align="stretch">
            <Text size="xs" c="dimmed">
              {refund ? "K vrácení (přesně)" : "K úhradě (přesně)"}
            </Text>
            <Button
              variant="light"
              size="lg"
              onClick={() => {
                setReceived(amountInputText(due, fmt.decimalSeparator));
                setReturned(amountInputText(ZERO_CZK, fmt.decimalSeparator));
              }}
              data-testid="cash-exact-btn"
            >
              {fmt.money(due)}
            </Button>
          </Stack>
        </Group>
        <Group align="flex-end" wrap="nowrap">
          <NumberField
            style={{ flex: 1 }}
            size="lg"
            label={refund ? "Přijato zpět (Kč)" : "Skutečně vráceno (Kč)"}
            rightSection={<Kc />}
            value={returned}
            onChange={(e) => setReturned(e.currentTarget.value)}
            data-testid="cash-returned-input"
          />
          <Stack gap={2} align="stretch">
            <Text size="xs" c="dimmed">
              {refund ? "Zákazník vrací (teoreticky)" : "K vrácení (teoreticky)"}
            </Text>
            <Button
              variant="light"
              size="lg"
              onClick={() => setReturned(amountInputText(figures.change, fmt.decimalSeparator))}
              data-testid="cash-change-btn"
            >
              {fmt.money(figures.change)}
            </Button>
          </Stack>
        </Group>
        {notice}
        {/* The confirmation keeps its whole label on a row of its own, also in a half of 1024 px. */}
        <Stack gap="xs">
          <Button
            type="submit"
            size="lg"
            color="green"
            disabled={figures.notice === "invalid" || record.isPending}
            data-testid="cash-confirm-btn"
          >
            {refund ? "Potvrdit vydání hotovosti" : "Potvrdit přijetí hotovosti"}
          </Button>
          <Button variant="default" loading={drawer.isPending} onClick={() => drawer.mutate()} data-testid="open-drawer-btn">
            Otevřít zásuvku
          </Button>
        </Stack>
        <Refusal text={refusal.text} />
      </Stack>
    </form>
  );
}
