// A QR payment recorded for the amount the customer's bank transfer will carry.
import { Button, Stack } from "@mantine/core";
import { useState } from "react";
import { addCartPayment } from "../../commands/cart";
import { type Money } from "../../commands/currency";
import { useRegisterAction } from "./useCart";
import { AmountForm, ErrorBox, failureOf, type Failure } from "./paymentShared";

export function QrPaymentPanel({ due }: { due: Money }) {
  const [error, setError] = useState<Failure>(null);
  const record = useRegisterAction({
    run: (amount: Money) => addCartPayment({ method: "QR", amount }),
    failureLog: "Chyba QR platby: ",
    onError: (err) => setError(failureOf("Došlo k interní chybě při uložení platby.")(err)),
  });
  return (
    <Stack>
      <ErrorBox failure={error} />
      <AmountForm
        label="Potvrďte placenou částku"
        exact={due}
        testId="qr-payment-form"
        onSubmit={(amount, reset) => {
          setError(null);
          record.mutate(amount, { onSuccess: reset });
        }}
        submit={
          <Button type="submit" size="lg" loading={record.isPending} data-testid="qr-payment-submit-btn">
            Přijmout QR platbu
          </Button>
        }
      />
    </Stack>
  );
}
