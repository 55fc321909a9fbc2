// Fiscal periods: their codes go into every document number. New periods are created here and
// closed for good; there is no reopening.
import { Badge, Button, Group, SimpleGrid, Stack, Text, TextInput } from "@mantine/core";
import { DatePickerInput } from "@mantine/dates";
import { useForm } from "@mantine/form";
import { IconCalendarPlus, IconLock } from "@tabler/icons-react";
import { useSuspenseQuery } from "@tanstack/react-query";
import { useState } from "react";
import {
  addFiscalPeriod,
  closeFiscalPeriod,
  fiscalPeriodsQuery,
  type FiscalPeriod,
} from "../../commands/fiscalPeriods";
import { RecordList, useListChange } from "../../components/RecordList";
import { Refusal } from "../../components/Refusal";
import { useFormatter } from "../../shell/LocaleProvider";
import { initialPeriodValues, periodToSend, sortPeriods, validatePeriod, type PeriodFormValues } from "./settingsRules";

function NewPeriodForm({ onDone }: { onDone: () => void }) {
  const [initial] = useState(() => initialPeriodValues(new Date()));
  const form = useForm<PeriodFormValues>({ initialValues: initial, validate: validatePeriod });
  const create = useListChange({
    run: (values: PeriodFormValues) => addFiscalPeriod(periodToSend(values)),
    invalidates: fiscalPeriodsQuery.queryKey,
    onDone,
    failureLog: "Unexpected error creating fiscal period: ",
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
        <Refusal error={create.error} title="Období se nepodařilo založit" labels={{ name: "Název", code: "Značka / Kód" }} />
        <Group justify="flex-end">
          <Button type="submit" color="blue" loading={create.isPending} data-testid="fiscal-period-submit">
            Založit období
          </Button>
        </Group>
      </Stack>
    </form>
  );
}

export default function FiscalPeriodsScreen() {
  const fmt = useFormatter();
  const { data } = useSuspenseQuery(fiscalPeriodsQuery);
  return (
    <RecordList<FiscalPeriod>
      rows={sortPeriods(data)}
      rowKey={(p) => p.id}
      invalidates={fiscalPeriodsQuery.queryKey}
      size="xl"
      testIds={{ screen: "fiscal-periods-screen", table: "fiscal-periods-table", row: "fiscal-period-row" }}
      add={{ label: "Nové období", icon: <IconCalendarPlus size={16} />, testId: "fiscal-period-new" }}
      frame="card"
      empty="Zatím nebyly vytvořeny žádné účetní období."
      keepBadges
      columns={[
        { header: "Značka (Kód)", td: { fw: 700 }, cell: (p) => p.code },
        { header: "Název", cell: (p) => p.name },
        { header: "Od", cell: (p) => fmt.date(p.startDate) },
        { header: "Do", cell: (p) => fmt.date(p.endDate) },
        {
          header: "Stav",
          cell: (p) => (p.status === "OPEN" ? <Badge color="green">Aktivní</Badge> : <Badge color="gray">Uzavřeno</Badge>),
        },
        {
          th: { w: 120 },
          cell: (p, open) =>
            p.status === "OPEN" && (
              <Button size="xs" color="red" leftSection={<IconLock size={14} />} onClick={open.confirm} data-testid="fiscal-period-close">
                Uzavřít
              </Button>
            ),
        },
      ]}
      // Periods are only created here; there is no editing.
      editor={{
        title: () => "Založit nové účetní období",
        size: "lg",
        form: (_p, done) => <NewPeriodForm onDone={done} />,
      }}
      confirm={{
        title: "Uzavření účetního období",
        message: (p) => (
          <>
            <Text>
              Opravdu chcete trvale uzavřít účetní období <b>{p.name}</b>?
            </Text>
            <Text size="sm" c="red">
              Tato akce je nevratná. Po uzavření nebude možné do tohoto období přidávat vratky ani žádné účtenky!
            </Text>
          </>
        ),
        action: { label: "Trvale uzavřít", icon: <IconLock size={16} />, testId: "fiscal-period-close-confirm" },
        run: (p) => closeFiscalPeriod(p.id),
        failureLog: "Unexpected error closing fiscal period: ",
        refusal: "Období se nepodařilo uzavřít",
      }}
    />
  );
}
