// VAT rates that products, manual items and vouchers refer to. A rate still in use cannot be
// deleted: the back end refuses and the dialog stays open.
import { ActionIcon, Button, Container, Group, Modal, NumberInput, Stack, Table, Text, TextInput } from "@mantine/core";
import { useForm } from "@mantine/form";
import { IconEdit, IconReceiptTax, IconTrash } from "@tabler/icons-react";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import { addTax, deleteTax, taxesQuery, updateTax, type Tax } from "../../commands/taxes";
import { INITIAL_TAX_VALUES, taxToSend, validateTax, type TaxFormValues } from "./settingsRules";

function TaxForm({ tax, onDone }: { tax: Tax | null; onDone: () => void }) {
  const queryClient = useQueryClient();
  const form = useForm<TaxFormValues>({
    initialValues: tax ? { name: tax.name, rate: tax.rate } : INITIAL_TAX_VALUES,
    validate: validateTax,
  });
  const save = useMutation({
    mutationFn: (values: TaxFormValues) => (tax ? updateTax(tax.id, taxToSend(values)) : addTax(taxToSend(values))),
    onSuccess: async () => {
      await queryClient.invalidateQueries({ queryKey: taxesQuery.queryKey });
      onDone();
    },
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
        <NumberInput label="Výše sazby (%)" decimalScale={2} data-testid="tax-rate" {...form.getInputProps("rate")} />
        <Button type="submit" fullWidth loading={save.isPending} data-testid="tax-submit">
          {tax ? "Uložit změny" : "Vytvořit sazbu"}
        </Button>
      </Stack>
    </form>
  );
}

function DeleteTaxDialog({ tax, onClose }: { tax: Tax | null; onClose: () => void }) {
  const queryClient = useQueryClient();
  const remove = useMutation({
    mutationFn: (t: Tax) => deleteTax(t.id),
    onSuccess: async () => {
      await queryClient.invalidateQueries({ queryKey: taxesQuery.queryKey });
      onClose();
    },
  });
  return (
    <Modal opened={tax !== null} onClose={onClose} title="Smazání sazby DPH" centered>
      <Stack>
        <Text>
          Opravdu chcete smazat sazbu DPH <b>{tax?.name}</b>? Tato akce je nevratná a může ovlivnit existující produkty.
        </Text>
        <Group justify="flex-end">
          <Button variant="default" onClick={onClose} disabled={remove.isPending}>
            Zrušit
          </Button>
          <Button color="red" loading={remove.isPending} onClick={() => tax && remove.mutate(tax)} data-testid="tax-delete-confirm">
            Smazat
          </Button>
        </Group>
      </Stack>
    </Modal>
  );
}

type Editing = { tax: Tax | null } | null;

export default function TaxesScreen() {
  const { data: taxes = [] } = useQuery(taxesQuery);
  const [editing, setEditing] = useState<Editing>(null);
  const [deleting, setDeleting] = useState<Tax | null>(null);

  return (
    <Container size="md" data-testid="taxes-screen">
      <Stack>
        <Group justify="flex-end">
          <Button leftSection={<IconReceiptTax size={16} />} onClick={() => setEditing({ tax: null })} data-testid="tax-new">
            Přidat sazbu DPH
          </Button>
        </Group>
        <Table striped withTableBorder data-testid="taxes-table">
          <Table.Thead>
            <Table.Tr>
              <Table.Th>Název</Table.Th>
              <Table.Th ta="center">Sazba (%)</Table.Th>
              <Table.Th ta="right">Akce</Table.Th>
            </Table.Tr>
          </Table.Thead>
          <Table.Tbody>
            {taxes.map((t) => (
              <Table.Tr key={t.id} data-testid="tax-row">
                <Table.Td fw={500}>{t.name}</Table.Td>
                <Table.Td ta="center">{`${t.rate} %`}</Table.Td>
                <Table.Td>
                  <Group gap="xs" justify="flex-end">
                    <ActionIcon variant="light" aria-label="Upravit sazbu DPH" onClick={() => setEditing({ tax: t })} data-testid="tax-edit">
                      <IconEdit size={16} />
                    </ActionIcon>
                    <ActionIcon
                      variant="light"
                      color="red"
                      aria-label="Smazat sazbu DPH"
                      onClick={() => setDeleting(t)}
                      data-testid="tax-delete"
                    >
                      <IconTrash size={16} />
                    </ActionIcon>
                  </Group>
                </Table.Td>
              </Table.Tr>
            ))}
          </Table.Tbody>
        </Table>
      </Stack>
      <Modal
        opened={editing !== null}
        onClose={() => setEditing(null)}
        title={editing?.tax ? "Upravit sazbu DPH" : "Vytvořit novou sazbu DPH"}
      >
        {editing && <TaxForm key={editing.tax?.id ?? "new"} tax={editing.tax} onDone={() => setEditing(null)} />}
      </Modal>
      <DeleteTaxDialog tax={deleting} onClose={() => setDeleting(null)} />
    </Container>
  );
}
