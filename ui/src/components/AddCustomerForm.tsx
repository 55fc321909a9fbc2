// A new customer with the consent to the shop's legal document, created in one call. Used by the
// customer list's dialog and by the register's customer picker.
import { Alert, Button, Center, Checkbox, Group, Loader, Stack, TextInput } from "@mantine/core";
import { useForm } from "@mantine/form";
import { IconAlertCircle } from "@tabler/icons-react";
import { useMutation, useQuery } from "@tanstack/react-query";
import { useState } from "react";
import { addCustomer, customerLegalDocumentsQuery } from "../commands/customer";
import type { CustomerId } from "../commands/ids";
import { errorMessage, logError } from "../commands/logger";
import { refusalText } from "./refusal";
import {
  consentDocument,
  EMPTY_NEW_CUSTOMER,
  NO_CONSENT_DOCUMENT,
  newCustomerToSend,
  validateNewCustomer,
  type NewCustomerFormValues,
} from "./customerRules";

const FORM_HEIGHT = 400;

type Props = {
  onSuccess: (customerId: CustomerId) => void;
  onCancel: () => void;
};

export function AddCustomerForm({ onSuccess, onCancel }: Props) {
  const documents = useQuery(customerLegalDocumentsQuery);
  const document = consentDocument(documents.data ?? []);
  const [alert, setAlert] = useState<string | null>(null);
  const form = useForm<NewCustomerFormValues>({
    initialValues: EMPTY_NEW_CUSTOMER,
    validate: (v) => validateNewCustomer(v, document !== null),
  });
  const create = useMutation({
    mutationFn: addCustomer,
    onSuccess: (customer) => onSuccess(customer.id),
    onError: (err) => setAlert(refusalText(err)),
    meta: { failureLog: "Unexpected error adding customer: " },
  });

  if (documents.isPending)
    return (
      <Center h={FORM_HEIGHT} data-testid="add-customer-loading">
        <Loader />
      </Center>
    );

  const submit = (values: NewCustomerFormValues) => {
    if (document === null) {
      if (documents.isError) {
        const reason = errorMessage(documents.error);
        logError(`Unexpected error loading legal documents: ${reason}`);
        setAlert(`Nepodařilo se načíst právní dokumenty: ${reason || "Došlo k chybě"}`);
      } else setAlert(NO_CONSENT_DOCUMENT);
      return;
    }
    setAlert(null);
    create.mutate(newCustomerToSend(values, document.id));
  };

  return (
    <form onSubmit={form.onSubmit(submit)} data-testid="add-customer-form">
      <Stack h={FORM_HEIGHT} justify="space-between">
        <Stack gap="sm">
          <Group grow align="flex-start">
            <TextInput label="Jméno" placeholder="Křestní" data-testid="customer-given-name" {...form.getInputProps("givenName")} />
            <TextInput
              label="Příjmení"
              withAsterisk
              placeholder="Novák"
              data-autofocus
              autoFocus
              data-testid="customer-family-name"
              {...form.getInputProps("familyName")}
            />
          </Group>
          <TextInput
            label="E-mail"
            placeholder="jan.novak@email.cz"
            data-testid="customer-email"
            {...form.getInputProps("email")}
          />
          <TextInput label="Telefon" placeholder="+420 123 456 789" data-testid="customer-phone" {...form.getInputProps("phone")} />
          {document !== null && (
            <Checkbox
              mt="xs"
              label={`Souhlasím se zpracováním osobních údajů (${document.name})`}
              data-testid="customer-consent"
              {...form.getInputProps("consent", { type: "checkbox" })}
            />
          )}
        </Stack>
        <Stack gap="sm">
          {alert !== null && (
            <Alert color="red" icon={<IconAlertCircle size={16} />} data-testid="add-customer-alert">
              {alert}
            </Alert>
          )}
          <Group justify="space-between">
            <Button variant="default" onClick={onCancel} disabled={create.isPending} data-testid="add-customer-cancel">
              Zpět na hledání
            </Button>
            <Button type="submit" loading={create.isPending} disabled={create.isPending} data-testid="add-customer-submit">
              Vytvořit a vybrat
            </Button>
          </Group>
        </Stack>
      </Stack>
    </form>
  );
}
