// Fiscal periods: their codes go into every document number. New periods are created here and
// closed for good; there is no reopening.
import { Badge, Button, Card, Container, Group, Modal, SimpleGrid, Stack, Table, Text, TextInput } from "@mantine/core";
import { DatePickerInput } from "@mantine/dates";
import { useForm } from "@mantine/form";
import { IconCalendarPlus, IconLock } from "@tabler/icons-react";
import { useMutation, useQueryClient, useSuspenseQuery } from "@tanstack/react-query";
import { useState } from "react";
import {
  addFiscalPeriod,
  closeFiscalPeriod,
  fiscalPeriodsQuery,
  type FiscalPeriod,
} from "../../commands/fiscalPeriods";
import { useFormatter } from "../../shell/LocaleProvider";
import { initialPeriodValues, periodToSend, sortPeriods, validatePeriod, type PeriodFormValues } from "./settingsRules";
import tables from "../tables.module.css";

function NewPeriodForm({ onDone }: { onDone: () => void }) {
  const queryClient = useQueryClient();
  const [initial] = useState(() => initialPeriodValues(new Date()));
  const form = useForm<PeriodFormValues>({ initialValues: initial, validate: validatePeriod });
  const create = useMutation({
    mutationFn: (values: PeriodFormValues) => addFiscalPeriod(periodToSend(values)),
    onSuccess: async () => {
      await queryClient.invalidateQueries({ queryKey: fiscalPeriodsQuery.queryKey });
      onDone();
    },
    meta: { failureLog: "Unexpected error creating fiscal period: " },
    onSettled: () => form.setValues(initial),
  });
  return (
    <form onSubmit={form.onSubmit((values) => create.mutate(values))} data-testid="fiscal-period-form">
      <Stack>
        <SimpleGrid cols={2}>
          <TextInput
            label="Značka / Kód"
            placeholder="např. 2025"
            withAsterisk
            data-autofocus
            data-testid="fiscal-period-code"
            {...form.getInputProps("code")}
          />
          <TextInput
            label="Název"
            placeholder="např. Rok 2025"
            withAsterisk
            data-testid="fiscal-period-name"
            {...form.getInputProps("name")}
          />
        </SimpleGrid>
        <SimpleGrid cols={2}>
          <DatePickerInput
            label="Platnost od"
            valueFormat="DD.MM.YYYY"
            withAsterisk
            data-testid="fiscal-period-start"
            {...form.getInputProps("startDate")}
          />
          <DatePickerInput
            label="Platnost do"
            valueFormat="DD.MM.YYYY"
            withAsterisk
            data-testid="fiscal-period-end"
            {...form.getInputProps("endDate")}
          />
        </SimpleGrid>
        <Group justify="flex-end">
          <Button type="submit" color="blue" loading={create.isPending} data-testid="fiscal-period-submit">
            Založit období
          </Button>
        </Group>
      </Stack>
    </form>
  );
}

function ClosePeriodDialog({ period, onClose }: { period: FiscalPeriod | null; onClose: () => void }) {
  const queryClient = useQueryClient();
  const close = useMutation({
    mutationFn: (p: FiscalPeriod) => closeFiscalPeriod(p.id),
    onSuccess: async () => {
      await queryClient.invalidateQueries({ queryKey: fiscalPeriodsQuery.queryKey });
      onClose();
    },
    meta: { failureLog: "Unexpected error closing fiscal period: " },
  });
  return (
    <Modal opened={period !== null} onClose={onClose} title="Uzavření účetního období" centered>
      <Stack>
        <Text>
          Opravdu chcete trvale uzavřít účetní období <b>{period?.name}</b>?
        </Text>
        <Text size="sm" c="red">
          Tato akce je nevratná. Po uzavření nebude možné do tohoto období přidávat vratky ani žádné účtenky!
        </Text>
        <Group justify="flex-end">
          <Button variant="default" onClick={onClose}>
            Zrušit
          </Button>
          <Button
            color="red"
            leftSection={<IconLock size={16} />}
            loading={close.isPending}
            onClick={() => period && close.mutate(period)}
            data-testid="fiscal-period-close-confirm"
          >
            Trvale uzavřít
          </Button>
        </Group>
      </Stack>
    </Modal>
  );
}

export default function FiscalPeriodsScreen() {
  const fmt = useFormatter();
  const { data } = useSuspenseQuery(fiscalPeriodsQuery);
  const periods = sortPeriods(data);
  const [creating, setCreating] = useState(false);
  const [closing, setClosing] = useState<FiscalPeriod | null>(null);

  return (
    <Container size="xl" data-testid="fiscal-periods-screen">
      <Stack>
        <Group justify="flex-end">
          <Button leftSection={<IconCalendarPlus size={16} />} onClick={() => setCreating(true)} data-testid="fiscal-period-new">
            Nové období
          </Button>
        </Group>
        <Card withBorder>
          {periods.length === 0 ? (
            <Text c="dimmed" ta="center">
              Zatím nebyly vytvořeny žádné účetní období.
            </Text>
          ) : (
            <Table striped className={tables.keepBadges} data-testid="fiscal-periods-table">
              <Table.Thead>
                <Table.Tr>
                  <Table.Th>Značka (Kód)</Table.Th>
                  <Table.Th>Název</Table.Th>
                  <Table.Th>Od</Table.Th>
                  <Table.Th>Do</Table.Th>
                  <Table.Th>Stav</Table.Th>
                  <Table.Th w={120} />
                </Table.Tr>
              </Table.Thead>
              <Table.Tbody>
                {periods.map((p) => (
                  <Table.Tr key={p.id} data-testid="fiscal-period-row">
                    <Table.Td fw={700}>{p.code}</Table.Td>
                    <Table.Td>{p.name}</Table.Td>
                    <Table.Td>{fmt.date(p.startDate)}</Table.Td>
                    <Table.Td>{fmt.date(p.endDate)}</Table.Td>
                    <Table.Td>
                      {p.status === "OPEN" ? <Badge color="green">Aktivní</Badge> : <Badge color="gray">Uzavřeno</Badge>}
                    </Table.Td>
                    <Table.Td>
                      {p.status === "OPEN" && (
                        <Button
                          size="xs"
                          color="red"
                          leftSection={<IconLock size={14} />}
                          onClick={() => setClosing(p)}
                          data-testid="fiscal-period-close"
                        >
                          Uzavřít
                        </Button>
                      )}
                    </Table.Td>
                  </Table.Tr>
                ))}
              </Table.Tbody>
            </Table>
          )}
        </Card>
      </Stack>
      <Modal opened={creating} onClose={() => setCreating(false)} title="Založit nové účetní období" size="lg">
        <NewPeriodForm onDone={() => setCreating(false)} />
      </Modal>
      <ClosePeriodDialog period={closing} onClose={() => setClosing(null)} />
    </Container>
  );
}
