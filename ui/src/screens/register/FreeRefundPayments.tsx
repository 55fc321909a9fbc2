// A refund without a receipt: what is paid back, by which method, with the bank transfer's own
// form (a card payout needs a receipt to refund against).
import { Alert, Button, SimpleGrid, Stack, TextInput } from "@mantine/core";
import { useForm } from "@mantine/form";
import { IconBuildingBank, IconShieldLock, IconShoppingCart } from "@tabler/icons-react";
import { useState, type ReactNode } from "react";
import { addFreeRefundPaymentToCart, type Cart } from "../../commands/cart";
import { type Money } from "../../commands/currency";
import { refusalText } from "../../components/refusal";
import { type PaymentMethod } from "../../commands/payments";
import { PageCard } from "../../shell/PageCard";
import { REGISTER_HEIGHT } from "./registerLayout";
import { type RegisterView } from "./CartPanel";
import { AppliedPaymentsPanel } from "./AppliedPaymentsPanel";
import { CustomerPickerModal } from "./CustomerPicker";
import { Refusal } from "./Refusal";
import { CashPaymentPanel } from "./CashPaymentPanel";
import { CreditPaymentPanel } from "./CreditPaymentPanel";
import { PaymentMethodSwitcher } from "./PaymentMethodSwitcher";
import { ErrorBox, ExactAmountField, useTerminalHealth } from "./paymentShared";
import { dueBesideCard, readPositiveAmount } from "./registerRules";
import { useRefusal, useRegisterAction } from "./useCart";

const AMOUNT_MESSAGE = "Zadejte platnou částku větší než 0";

// What the operator typed is kept as typed; an optional field left blank is no value.
const blankAsNull = (text: string) => (text.trim() === "" ? null : text);
function CardRefundNotice({ onCart }: { onCart: () => void }) {
  return (
    <Stack>
      <Alert color="red" icon={<IconShieldLock size={20} />} title="Ochrana proti praní špinavých peněz (AML)">
        Volnou vratku (bez navázání na původní účtenku) nelze z bezpečnostních důvodů vrátit na platební kartu.
        <br />
        <br />
        Pro vyplacení zákazníka využijte prosím <b>hotovost</b> nebo <b>převod na účet</b> (QR).
      </Alert>
      <Button variant="light" leftSection={<IconShoppingCart size={16} />} onClick={onCart}>
        Košík
      </Button>
    </Stack>
  );
}

// Money paid out of a refund without its receipt must be traced to a person: the customer is
// chosen before any payout, not found missing once the money is gone.
function CustomerBeforePayout({ cart }: { cart: Cart }) {
  const [picking, setPicking] = useState(false);
  const refusal = useRefusal();
  return (
    <Stack data-testid="refund-customer-first">
      <Alert color="orange" title="Chybí zákazník">
        Z bezpečnostních důvodů je u volné vratky nutné vybrat zákazníka. Prosím, přiřaďte k účtence zákazníka,
        kterému vracíte peníze.
      </Alert>
      <Button onClick={() => setPicking(true)} data-testid="refund-customer-pick-btn">
        Vybrat zákazníka
      </Button>
      <Refusal text={refusal.text} />
      <CustomerPickerModal opened={picking} onClose={() => setPicking(false)} customer={cart.customer} locked={false} refusal={refusal} />
    </Stack>
  );
}

export function BankTransferRefundPanel({ due }: { due: Money }) {
  const [error, setError] = useState<{ text: string; detail: string } | null>(null);
  const form = useForm({ initialValues: { amount: "", iban: "", vs: "", message: "" } });
  const record = useRegisterAction({
    run: (v: { amount: Money; iban: string; vs: string; message: string }) =>
      addFreeRefundPaymentToCart({
        method: "QR",
        amount: v.amount,
        iban: v.iban,
        vs: blankAsNull(v.vs),
        message: blankAsNull(v.message),
      }),
    failureLog: "Chyba bankovní vratky: ",
    onError: (err) => setError({ text: "Došlo k interní chybě při uložení platby.", detail: refusalText(err) }),
    onSuccess: () => form.reset(),
  });
  return (
    <form
      onSubmit={form.onSubmit((v) => {
        const amount = readPositiveAmount(v.amount, AMOUNT_MESSAGE);
        const errors: Record<string, string> = {};
        if ("error" in amount) errors.amount = amount.error;
        if (v.iban.trim() === "") errors.iban = "Zadejte číslo účtu (IBAN) zákazníka";
        if (Object.keys(errors).length > 0 || !("money" in amount)) {
          form.setErrors(errors);
          return;
        }
        setError(null);
        record.mutate({ ...v, amount: amount.money });
      })}
      data-testid="bank-refund-form"
    >
      <Stack>
        <ErrorBox failure={error} />
        <ExactAmountField
          label="Vracená částka"
          exact={due}
          inputProps={form.getInputProps("amount")}
          onExact={(t) => form.setFieldValue("amount", t)}
        />
        <TextInput
          label="Číslo účtu / IBAN zákazníka"
          placeholder="CZ..."
          withAsterisk
          data-testid="bank-refund-iban-input"
          {...form.getInputProps("iban")}
        />
        <SimpleGrid cols={2}>
          <TextInput label="Variabilní symbol" placeholder="Nepovinné" data-testid="bank-refund-vs-input" {...form.getInputProps("vs")} />
          <TextInput
            label="Zpráva pro příjemce"
            placeholder="Reklamace zboží..."
            data-testid="bank-refund-message-input"
            {...form.getInputProps("message")}
          />
        </SimpleGrid>
        <Button
          type="submit"
          size="lg"
          color="orange"
          leftSection={<IconBuildingBank size={18} />}
          loading={record.isPending}
          data-testid="bank-refund-submit-btn"
        >
          Odeslat peníze na účet
        </Button>
      </Stack>
    </form>
  );
}

export function FreeRefundPayments({ cart, onViewChange }: { cart: Cart; onViewChange: (v: RegisterView) => void }) {
  const [method, setMethod] = useState<PaymentMethod>("CASH");
  const health = useTerminalHealth();
  const due = cart.remainingAmountGross;
  let panel: ReactNode = null;
  if (!cart.customer) panel = <CustomerBeforePayout cart={cart} />;
  // Paid back only as far as a payout to a card on its way leaves.
  else if (method === "CASH") panel = <CashPaymentPanel due={due} offered={dueBesideCard(cart)} refund />;
  else if (method === "CARD") panel = <CardRefundNotice onCart={() => onViewChange("cart")} />;
  else if (method === "CREDIT" && cart.customer) panel = <CreditPaymentPanel cart={cart} refund />;
  else if (method === "QR") panel = <BankTransferRefundPanel due={dueBesideCard(cart)} />;
  return (
    <SimpleGrid cols={{ base: 1, md: 2 }} spacing="md">
      <PageCard h={REGISTER_HEIGHT} data-focus-scope>
        <AppliedPaymentsPanel cart={cart} onViewChange={onViewChange} />
      </PageCard>
      <PageCard h={REGISTER_HEIGHT} data-focus-scope>
        {/* As in a sale: what does not fit at the largest scale scrolls, never cut off unseen. */}
        <Stack gap="xs" style={{ flex: 1, minHeight: 0, overflowY: "auto" }} data-testid="payments-method-panel">
          <PaymentMethodSwitcher
            type="REFUND"
            cart={cart}
            method={method}
            onChange={setMethod}
            terminalOnline={health.online}
            cardOffReason={health.offReason}
          />
          {panel}
        </Stack>
      </PageCard>
    </SimpleGrid>
  );
}
