// Receipt width and the USB identifiers of the receipt printer, with a test page.
import { Button, Group, SimpleGrid, Stack, TextInput, Title } from "@mantine/core";
import { IconPrinter } from "@tabler/icons-react";
import { useState } from "react";
import { errorMessage, logError } from "../../commands/logger";
import {
  printerSettingsQuery,
  testPrint,
  updatePrinterSettings,
  type PrinterSettings,
} from "../../commands/settings";
import { NumberField } from "../../components/NumberField";
import { printerFormValues, printerToSave, validatePrinter } from "./settingsForms";
import { Refusal } from "../../components/Refusal";
import { SaveButton, SettingsRecord, SettingsScreen, useSettingsForm } from "./SettingsForm";

// The test page prints with the settings as stored, never with what the form holds unsaved.
function TestPrintButton() {
  const [running, setRunning] = useState(false);
  const run = async () => {
    setRunning(true);
    try {
      await testPrint();
      window.alert("Testovací tisk úspěšně odeslán.");
    } catch (err) {
      const message = errorMessage(err);
      logError(`Chyba testovacího tisku: ${message}`);
      window.alert(`Chyba tisku:\n${message}`);
    } finally {
      setRunning(false);
    }
  };
  return (
    <Button variant="light" leftSection={<IconPrinter size={16} />} loading={running} onClick={() => void run()} data-testid="printer-test">
      Test tiskárny
    </Button>
  );
}

export function PrinterForm({ record }: { record: PrinterSettings }) {
  const settings = useSettingsForm({
    initialValues: printerFormValues(record),
    validate: validatePrinter,
    toSave: printerToSave,
    save: updatePrinterSettings,
    queryKey: printerSettingsQuery.queryKey,
    failureLog: "Chyba při ukládání nastavení tiskárny: ",
  });
  const { form } = settings;
  return (
    <form onSubmit={settings.onSubmit} data-testid="printer-form">
      <Stack>
        <Title order={3}>Nastavení tiskárny</Title>
        <SimpleGrid cols={2}>
          <NumberField
            integer
            label="Šířka účtenky (počet znaků)"
            data-testid="printer-width"
            {...form.getInputProps("receiptWidthChars")}
          />
          <TextInput label="USB Vendor ID (HEX)" placeholder="např. 0519" data-testid="printer-vid" {...form.getInputProps("printerVid")} />
          <TextInput label="USB Product ID (HEX)" placeholder="např. 0003" data-testid="printer-pid" {...form.getInputProps("printerPid")} />
        </SimpleGrid>
        <Refusal error={settings.error} title="Nastavení se nepodařilo uložit" />
        <Group justify="space-between">
          <TestPrintButton />
          <SaveButton settings={settings} testId="printer-save">
            Uložit nastavení tiskárny
          </SaveButton>
        </Group>
      </Stack>
    </form>
  );
}

export default function PrinterScreen() {
  return (
    <SettingsScreen testId="printer-screen">
      <SettingsRecord query={printerSettingsQuery} loadFailure="Chyba načítání nastavení tiskárny: ">
        {(record) => <PrinterForm record={record} />}
      </SettingsRecord>
    </SettingsScreen>
  );
}
