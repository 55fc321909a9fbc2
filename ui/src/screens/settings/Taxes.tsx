// VAT rates that products, manual items and vouchers refer to. A rate still in use cannot be
// deleted: the back end refuses, the dialog stays open and says why.
import { ActionIcon, Alert, Button, Group, Stack, Text, TextInput } from "@mantine/core";
import { useForm } from "@mantine/form";
import { IconAlertTriangle, IconEdit, IconReceiptTax, IconTrash } from "@tabler/icons-react";
import { useQuery } from "@tanstack/react-query";
import { addTax, deleteTax, taxesQuery, updateTax, type Tax } from "../../commands/taxes";
import { NumberField } from "../../components/NumberField";
import { RecordList, useListChange } from "../../components/RecordList";
import { Refusal } from "../../components/Refusal";
import { useFormatter } from "../../shell/LocaleProvider";
import {
  RATE_CHANGE_WARNING,
  changesRateValue,
  initialTaxValues,
  taxToSend,
  validateTax,
  type TaxFormValues,
} from "./settingsRules";

function TaxForm({ tax, onDone }: { tax: Tax | null; onDone: () => void }) {
  const { decimalSeparator } = useFormatter();
  const form = useForm<TaxFormValues>({
    initialValues: initialTaxValues(tax, decimalSeparator),
    validate: validateTax,
  });
  const save = useListChange({
    run: (values: TaxFormValues) => (tax ? updateTax(tax.id, taxToSend(values)) : addTax(taxToSend(values))),
    invalidates: taxesQuery.queryKey,
    onDone,
    failureLog: tax ? "Chyba při úpravě sazby DPH: " : "Chyba při vytváření sazby DPH: ",
  });
  return (
    <form onSubmit={form.onSubmit((values) => save.mutate(values))} data-testid="tax-form">
      <Stack>
        <TextInput
          label="Název sazby"
          placeholder="např. Základní sazba"
          data-autofocus
          data-testid="tax-name"
          {...form.getInputProps("name")}
        />
        <NumberField label="Výše sazby (%)" data-testid="tax-rate" {...form.getInputProps("rate")} />
        {changesRateValue(tax, form.values) && (
          <Alert color="yellow" icon={<IconAlertTriangle size={16} />} title="Změna výše sazby" data-testid="tax-rate-change-warning">
            {RATE_CHANGE_WARNING}
          </Alert>
        )}
        <Refusal error={save.error} title="Sazbu DPH se nepodařilo uložit" labels={{ name: "Název sazby" }} />
        <Button type="submit" fullWidth loading={save.isPending} data-testid="tax-submit">
          {tax ? "Uložit změny" : "Vytvořit sazbu"}
        </Button>
      </Stack>
    </form>
  );
}

export default function TaxesScreen() {
  const { data: taxes = [] } = useQuery(taxesQuery);
  const fmt = useFormatter();
  return (
    <RecordList<Tax>
      rows={taxes}
      rowKey={(t) => t.id}
      invalidates={taxesQuery.queryKey}
      size="md"
      testIds={{ screen: "taxes-screen", table: "taxes-table", row: "tax-row" }}
      add={{ label: "Přidat sazbu DPH", icon: <IconReceiptTax size={16} />, testId: "tax-new" }}
      frame="table"
      columns={[
        { header: "Název", td: { fw: 500 }, cell: (t) => t.name },
        { header: "Sazba (%)", th: { ta: "center" }, td: { ta: "center" }, cell: (t) => `${fmt.decimal(t.rate)} %` },
        {
          header: "Akce",
          th: { ta: "right" },
          cell: (_t, open) => (
            <Group gap="xs" justify="flex-end">
              <ActionIcon variant="light" aria-label="Upravit sazbu DPH" onClick={open.edit} data-testid="tax-edit">
                <IconEdit size={16} />
              </ActionIcon>
              <ActionIcon variant="light" color="red" aria-label="Smazat sazbu DPH" onClick={open.confirm} data-testid="tax-delete">
                <IconTrash size={16} />
              </ActionIcon>
            </Group>
          ),
        },
      ]}
      editor={{
        title: (t) => (t ? "Upravit sazbu DPH" : "Vytvořit novou sazbu DPH"),
        form: (t, done) => <TaxForm tax={t} onDone={done} />,
      }}
      confirm={{
        title: "Smazání sazby DPH",
        message: (t) => (
          <Text>
            Opravdu chcete smazat sazbu DPH <b>{t.name}</b>? Tato akce je nevratná a může ovlivnit existující produkty.
          </Text>
        ),
        action: { label: "Smazat", testId: "tax-delete-confirm" },
        testId: "tax-delete-dialog",
        run: (t) => deleteTax(t.id),
        failureLog: "Chyba při mazání sazby DPH: ",
        refusal: "Sazbu DPH se nepodařilo smazat",
        lock: "cancel",
      }}
    />
  );
}
