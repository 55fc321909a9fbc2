// Cash taken or paid out, with the change worked out from what was handed over. A banknote larger
// than the amount due is change to give back, never a tip by default: the returned field shows
// the change as the received amount is typed, and the first confirmation (a press or Enter in
// either field) records the net; only a change the cashier clears or lowers leaves a tip. A new
// received amount takes back what the cashier said of the change, so the new change is shown.
// A received amount past the panel's limit, or a code a scanner typed into the field, is refused.
import { Button, Group, Stack, Text, useMantineTheme } from "@mantine/core";
import { useId, useRef, useState, type ReactNode } from "react";
import { commands } from "../../bindings";
import { assertNever } from "../../commands/assert";
import { addCartPayment, addFreeRefundPaymentToCart } from "../../commands/cart";
import { amountInputText, moneyFromMinorUnits, toMinorUnits, ZERO_CZK, type Money } from "../../commands/currency";
import { unit } from "../../commands/wrap";
import { NumberField } from "../../components/NumberField";
import { useFormatter } from "../../shell/LocaleProvider";
import { cashFigures, cashRecordable, cashStep, CASH_RECEIVED_LIMIT, NO_KEYS, nextKeyRun } from "./registerRules";
import { Refusal } from "./Refusal";
import { useRefusal, useRegisterAction } from "./useCart";
import { Kc } from "./paymentShared";

const openCashDrawer = () => unit(commands.openCashDrawer());

// A large field's label, as the kit draws it.
function FieldLabel({ id, size, children }: { id: string; size: "sm" | "lg"; children: ReactNode }) {
  return (
    <Text component="label" htmlFor={id} size={size} fw={500} style={{ display: "block" }}>
      {children}
    </Text>
  );
}

// An amount to take into a field, its caption over it inside the button: the row is as high as
// the field, with no line of captions over it.
function AmountButton({
  size,
  caption,
  onClick,
  testId,
  children,
}: {
  size: "xs" | "lg";
  caption: string;
  onClick: () => void;
  testId: string;
  children: ReactNode;
}) {
  return (
    <Button
      variant="light"
      size={size}
      h="auto"
      py={2}
      // At least one width for both, so the two fields line up where the words allow.
      style={{ alignSelf: "flex-start", flex: "none", minWidth: "40%" }}
      styles={{ label: { flexDirection: "column", alignItems: "stretch", lineHeight: 1.15 } }}
      onClick={onClick}
      data-testid={testId}
    >
      {/* In the button's own colour: a dimmed grey on its light blue would be hard to read. */}
      <Text component="span" size="xs" fw={400} style={{ display: "block" }}>
        {caption}
      </Text>
      <span>{children}</span>
    </Button>
  );
}

/**
 * `offered`: what is left for cash when card money on its way covers part of `due`. The exact
 * button, the figures and what is recorded all read it: cash beside a card payment that may
 * still be paid would pay the same goods twice.
 */
export function CashPaymentPanel({ due, offered = due, refund }: { due: Money; offered?: Money; refund: boolean }) {
  const fmt = useFormatter();
  // At the larger scales the fields and buttons are a size smaller, so the whole panel, the
  // drawer's button too, stays in a 1024×768 window beside the register's notices, a second row
  // of payment methods (a shop taking QR and credit) and the line saying why Karta is off.
  const { scale } = useMantineTheme();
  const compact = scale > 1.2;
  const size = compact ? "xs" : "lg";
  const [received, setReceived] = useState("");
  const [returned, setReturned] = useState("");
  // Whether the cashier has had a say in the change (typed it, took it from a button, or had it
  // offered); it holds for the received amount it was said for.
  const [changeDecided, setChangeDecided] = useState(false);
  const [keys, setKeys] = useState(NO_KEYS);
  const receivedRef = useRef<HTMLInputElement>(null);
  const receivedId = useId();
  const returnedId = useId();
  const returnedRef = useRef<HTMLInputElement>(null);
  const scanned = keys.scanned && keys.text === received;
  const figures = cashFigures(received, returned, offered, changeDecided, scanned);
  // What the card money on its way covers; while it covers all, no cash is taken.
  const awaited = Math.max(0, toMinorUnits(due) - toMinorUnits(offered));
  const nothingLeft = awaited > 0 && toMinorUnits(offered) === 0;
  const fillReturned = (text: string) => {
    setReturned(text);
    setChangeDecided(true);
  };
  const changeReceived = (text: string) => {
    setReceived(text);
    setKeys((k) => nextKeyRun(k, text, performance.now()));
    setReturned("");
    setChangeDecided(false);
  };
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
      setChangeDecided(false);
      setKeys(NO_KEYS);
    },
  });
  const notice = (() => {
    switch (figures.notice) {
      // Nothing typed yet says nothing; a refused field says why under itself.
      case "none":
      case "refused":
        return null;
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
      case "tooMuch":
        return (
          <Text c="red" fw={600} data-testid="cash-notice">
            {refund ? "Vydaná" : "Přijatá"} hotovost může být nejvýše {fmt.money(CASH_RECEIVED_LIMIT)}.
          </Text>
        );
      case "scanned":
        return (
          <Text c="red" fw={600} data-testid="cash-notice">
            Načtený kód není částka. Zboží skenujte do vyhledávání, sem zadejte částku.
          </Text>
        );
      default:
        return assertNever(figures.notice);
    }
  })();
  const cardWait = awaited > 0 && (
    <Text size="sm" c="orange" fw={600} data-testid="cash-card-wait">
      {nothingLeft
        ? `Celou částku hradí ${refund ? "vratka na kartu" : "platba kartou"} ${fmt.money(moneyFromMinorUnits(awaited))}, která je na cestě: hotovost teď nelze ${refund ? "vydat" : "přijmout"}. Počkejte, jak dopadne.`
        : `${refund ? "Vratka na kartu" : "Platba kartou"} ${fmt.money(moneyFromMinorUnits(awaited))} je na cestě: hotově zbývá ${refund ? "vrátit" : "uhradit"} ${fmt.money(offered)}, zbytek čeká na ni.`}
    </Text>
  );
  const recorded = !nothingLeft && cashRecordable(figures.notice) && (
    <Text size={compact ? "xs" : "sm"} data-testid="cash-recorded">
      {`Zaznamená se ${fmt.money(figures.net)}`}
      {toMinorUnits(figures.returned) > 0 &&
        `, ${refund ? "zákazník vrací" : "vrátit zákazníkovi"} ${fmt.money(figures.returned)}`}
    </Text>
  );
  const drawerButton = (
    <Button
      variant="default"
      loading={drawer.isPending}
      onClick={() => drawer.mutate()}
      size={compact ? "compact-xs" : "sm"}
      style={{ flex: "none" }}
      data-testid="open-drawer-btn"
    >
      Otevřít zásuvku
    </Button>
  );
  return (
    <form
      onSubmit={(e) => {
        e.preventDefault();
        if (record.isPending) return;
        const step = cashStep(received, returned, offered, changeDecided, scanned);
        // The next keys typed replace what was refused.
        if (figures.notice === "tooMuch" || figures.notice === "scanned" || figures.receivedError !== null) {
          receivedRef.current?.focus();
          receivedRef.current?.select();
        } else if (figures.returnedError !== null) {
          returnedRef.current?.focus();
          returnedRef.current?.select();
        }
        if (step.kind === "record" && !nothingLeft) record.mutate(step.amount);
      }}
      data-testid="cash-payment-form"
    >
      {/* Close-set, so the confirmation stays in view at the largest scale at 1024×768. */}
      <Stack gap={compact ? 4 : "sm"}>
        {/* Each field's label stands over its row on one line, also at the largest scale; the
            button beside the field carries its own caption above its amount. */}
        {/* The drawer's button stands at the head of the panel, beside the first label: it never
            moves, whatever the panel says under its confirmation. */}
        <Group justify="space-between" align="flex-end" wrap="nowrap" gap="xs">
          <FieldLabel id={receivedId} size={compact ? "sm" : "lg"}>
            {refund ? "Vydáno zákazníkovi" : "Přijato od zákazníka"}
          </FieldLabel>
          {drawerButton}
        </Group>
        <Group align="stretch" wrap="nowrap" mt={compact ? -2 : -8}>
          <NumberField
            style={{ flex: 1 }}
            size={size}
            id={receivedId}
            rightSection={<Kc />}
            ref={receivedRef}
            value={received}
            error={figures.receivedError}
            onChange={(e) => changeReceived(e.currentTarget.value)}
            data-autofocus
            autoFocus
            data-testid="cash-received-input"
          />
          <AmountButton
            size={size}
            caption={refund ? "K vrácení (přesně)" : "K úhradě (přesně)"}
            onClick={() => {
              setReceived(amountInputText(offered, fmt.decimalSeparator));
              setKeys(NO_KEYS);
              fillReturned(amountInputText(ZERO_CZK, fmt.decimalSeparator));
            }}
            testId="cash-exact-btn"
          >
            {fmt.money(offered)}
          </AmountButton>
        </Group>
        <FieldLabel id={returnedId} size={compact ? "sm" : "lg"}>
          {refund ? "Přijato zpět (Kč)" : "Skutečně vráceno (Kč)"}
        </FieldLabel>
        <Group align="stretch" wrap="nowrap" mt={compact ? -2 : -8}>
          <NumberField
            style={{ flex: 1 }}
            size={size}
            id={returnedId}
            rightSection={<Kc />}
            ref={returnedRef}
            value={changeDecided || toMinorUnits(figures.change) === 0 ? returned : amountInputText(figures.change, fmt.decimalSeparator)}
            error={figures.returnedError}
            onChange={(e) => {
              setReturned(e.currentTarget.value);
              setChangeDecided(true);
            }}
            data-testid="cash-returned-input"
          />
          <AmountButton
            size={size}
            caption={refund ? "Zákazník vrací (teoreticky)" : "K vrácení (teoreticky)"}
            onClick={() => fillReturned(amountInputText(figures.change, fmt.decimalSeparator))}
            testId="cash-change-btn"
          >
            {fmt.money(figures.change)}
          </AmountButton>
        </Group>
        {/* The confirmation keeps its whole label on a row of its own, also in a half of 1024 px;
            what it records is said under it, at the larger scales in a smaller type. */}
        <Stack gap={compact ? 4 : "xs"}>
          <Button
            type="submit"
            size={compact ? "sm" : "lg"}
            h="auto"
            mih={compact ? 36 : 50}
            py={compact ? 2 : 6}
            styles={{ label: { whiteSpace: "normal", overflow: "visible", textAlign: "center", lineHeight: 1.2 } }}
            color="green"
            disabled={nothingLeft || !cashRecordable(figures.notice) || record.isPending}
            data-testid="cash-confirm-btn"
          >
            {refund ? "Potvrdit vydání hotovosti" : "Potvrdit přijetí hotovosti"}
          </Button>
          <Stack
            gap={compact ? 0 : 2}
            style={compact ? { "--text-fz": "var(--mantine-font-size-sm)", "--text-lh": "1.25" } : undefined}
          >
            {cardWait}
            {!nothingLeft && notice}
            {recorded}
          </Stack>
        </Stack>
        <Refusal text={refusal.text} />
      </Stack>
    </form>
  );
}
