// A gift voucher found by its code, then drawn down by the amount it can still pay.
import { Alert, Button, Group, Paper, Stack, Text, TextInput } from "@mantine/core";
import { useForm } from "@mantine/form";
import { useEffect, useState } from "react";
import { addCartPayment } from "../../commands/cart";
import { amountInputText, moneyFromMinorUnits, toMinorUnits, ZERO_CZK, type Money } from "../../commands/currency";
import { errorMessage, logError } from "../../commands/logger";
import { findVoucherByCode } from "../../commands/vouchers";
import { NumberField } from "../../components/NumberField";
import { refusalText } from "../../components/refusal";
import { useFormatter } from "../../shell/LocaleProvider";
import { checkVoucherAmount, voucherBalanceLeft, voucherMaximum, type CartPayment } from "./registerRules";
import { useRegisterAction } from "./useCart";
import { Kc } from "./paymentShared";

type FoundVoucher = NonNullable<Awaited<ReturnType<typeof findVoucherByCode>>>;

export function VoucherPaymentPanel({ due, payments = [] }: { due: Money; payments?: readonly CartPayment[] }) {
  const fmt = useFormatter();
  const [voucher, setVoucher] = useState<FoundVoucher | null>(null);
  const [checking, setChecking] = useState(false);
  const [unexpected, setUnexpected] = useState<string | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  const codeForm = useForm({
    initialValues: { code: "" },
    validate: { code: (v: string) => (v.trim() === "" ? "Zadejte kód poukazu" : null) },
  });
  const balanceLeft = voucher ? voucherBalanceLeft(voucher.id, voucher.remainingValue, payments) : ZERO_CZK;
  const maximum = voucherMaximum(balanceLeft, due);
  const maximumMinor = voucher ? toMinorUnits(maximum) : null;
  const amountForm = useForm({ initialValues: { amount: "" } });
  // What the voucher can still pay changes with every payment of the cart: the field offers it.
  const setAmount = amountForm.setFieldValue;
  useEffect(() => {
    if (maximumMinor !== null) setAmount("amount", amountInputText(moneyFromMinorUnits(maximumMinor), fmt.decimalSeparator));
  }, [maximumMinor, setAmount, fmt.decimalSeparator]);
  const apply = useRegisterAction({
    run: (amount: Money) => {
      if (!voucher) throw new Error("Poukaz není ověřen");
      return addCartPayment({ method: "VOUCHER", amount, voucherId: voucher.id });
    },
    failureLog: "Chyba při uplatnění poukazu: ",
    // The next try takes the last refusal down with it.
    refusal: { show: (err) => setFailure(refusalText(err)), clear: () => setFailure(null) },
  });

  const verify = async (code: string) => {
    setUnexpected(null);
    setChecking(true);
    try {
      const found = await findVoucherByCode(code);
      if (found === null) codeForm.setFieldError("code", "Poukaz s tímto kódem nebyl nalezen");
      else if (found.status !== "ACTIVE") codeForm.setFieldError("code", `Tento poukaz nelze použít (Stav: ${found.status})`);
      else {
        setVoucher(found);
        setFailure(null);
      }
    } catch (err) {
      logError(`Chyba při ověřování poukazu: ${errorMessage(err)}`);
      setUnexpected("Neočekávaná chyba při ověřování poukazu.");
    } finally {
      setChecking(false);
    }
  };

  if (voucher === null) {
    return (
      <form onSubmit={codeForm.onSubmit((v) => void verify(v.code))} data-testid="voucher-code-form">
        <Stack>
          {unexpected && (
            <Alert color="red" title="Chyba">
              {unexpected}
            </Alert>
          )}
          <TextInput
            size="lg"
            label="Kód dárkového poukazu"
            placeholder="Zadejte kód..."
            data-autofocus
            autoFocus
            data-testid="voucher-code-input"
            {...codeForm.getInputProps("code")}
          />
          <Button type="submit" color="violet" size="lg" loading={checking} data-testid="voucher-verify-btn">
            Ověřit poukaz
          </Button>
        </Stack>
      </form>
    );
  }
  return (
    <form
      onSubmit={amountForm.onSubmit((v) => {
        const r = checkVoucherAmount(v.amount, maximum, fmt.money);
        if ("error" in r) {
          amountForm.setFieldError("amount", r.error);
          return;
        }
        setFailure(null);
        apply.mutate(r.money);
      })}
      data-testid="voucher-amount-form"
    >
      <Stack>
        <TextInput size="lg" label="Kód dárkového poukazu" value={voucher.code} disabled readOnly />
        <Paper withBorder p="sm">
          <Group justify="space-between">
            <Text>Zůstatek poukazu:</Text>
            <Text fw={700} c="violet" data-testid="voucher-balance">
              {fmt.money(balanceLeft)}
            </Text>
          </Group>
        </Paper>
        {failure && (
          <Alert color="red" title="Chyba" data-testid="payment-error">
            {failure}
          </Alert>
        )}
        <NumberField
          size="lg"
          label="Částka k uplatnění (Kč)"
          rightSection={<Kc />}
          data-autofocus
          autoFocus
          data-testid="voucher-amount-input"
          {...amountForm.getInputProps("amount")}
        />
        <Group grow>
          <Button variant="default" onClick={() => setVoucher(null)} data-testid="voucher-other-code-btn">
            Zadat jiný kód
          </Button>
          <Button type="submit" color="violet" loading={apply.isPending} data-testid="voucher-apply-btn">
            Uplatnit poukaz
          </Button>
        </Group>
      </Stack>
    </form>
  );
}
