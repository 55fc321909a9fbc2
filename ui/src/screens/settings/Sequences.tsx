// The device code and the prefixes that every document number is built from.
import { Alert, Divider, Group, SimpleGrid, Stack, TextInput, Title } from "@mantine/core";
import { IconAlertTriangle } from "@tabler/icons-react";
import {
  sequenceSettingsQuery,
  updateSequenceSettings,
  type SequenceSettings,
} from "../../commands/settings";
import { sequenceFormValues, sequenceToSave, validateSequence, type SequenceFormValues } from "./settingsForms";
import { Refusal } from "../../components/Refusal";
import { DocumentNumbers } from "./DocumentNumbers";
import { SaveButton, SettingsRecord, SettingsScreen, useSettingsForm } from "./SettingsForm";

const PREFIXES: { key: keyof SequenceFormValues; label: string; placeholder: string }[] = [
  { key: "salePrefix", label: "Prodejní účtenky", placeholder: "např. PRO" },
  { key: "refundPrefix", label: "Vratky (Reklamace)", placeholder: "např. VRA" },
  { key: "closurePrefix", label: "Uzávěrky (X/Z-reporty)", placeholder: "např. UZ" },
  { key: "cashInPrefix", label: "Vklady (Příjmové doklady)", placeholder: "např. VKL" },
  { key: "cashOutPrefix", label: "Výběry (Výdajové doklady)", placeholder: "např. VYB" },
];

export function SequenceForm({ record }: { record: SequenceSettings }) {
  const settings = useSettingsForm({
    initialValues: sequenceFormValues(record),
    validate: validateSequence,
    toSave: sequenceToSave,
    save: updateSequenceSettings,
    queryKey: sequenceSettingsQuery.queryKey,
    failureLog: "Chyba při ukládání číselných řad: ",
  });
  const { form } = settings;
  return (
    <form onSubmit={settings.onSubmit} data-testid="sequence-form">
      <Stack>
        <Title order={3}>Identifikace zařízení</Title>
        <Alert color="orange" title="Důležité upozornění" icon={<IconAlertTriangle />}>
          Změna kódů pokladny a prefixů během otevřeného účetního období může způsobit nekonzistenci v číselných
          řadách (mezery nebo duplicity).
        </Alert>
        <TextInput
          label="Kód pokladny"
          description="Unikátní označení tohoto fyzického zařízení (např. 01, BAR, TERASA)."
          placeholder="např. 01"
          withAsterisk
          data-testid="sequence-deviceId"
          {...form.getInputProps("deviceId")}
        />
        <Divider />
        <Title order={3}>Číselné řady dokladů (Prefixy)</Title>
        <SimpleGrid cols={{ base: 1, sm: 2, md: 3 }}>
          {PREFIXES.map((p) => (
            <TextInput
              key={p.key}
              label={p.label}
              placeholder={p.placeholder}
              withAsterisk
              data-testid={`sequence-${p.key}`}
              {...form.getInputProps(p.key)}
            />
          ))}
        </SimpleGrid>
        <Refusal error={settings.error} title="Nastavení se nepodařilo uložit" />
        <Group justify="flex-end">
          <SaveButton settings={settings} testId="sequence-save">
            Uložit nastavení sekvencí
          </SaveButton>
        </Group>
      </Stack>
    </form>
  );
}

export default function SequencesScreen() {
  return (
    <SettingsScreen testId="sequences-screen">
      <SettingsRecord query={sequenceSettingsQuery} loadFailure="Chyba načítání číselných řad: ">
        {(record) => <SequenceForm record={record} />}
      </SettingsRecord>
      <Divider my="md" />
      <DocumentNumbers />
    </SettingsScreen>
  );
}
