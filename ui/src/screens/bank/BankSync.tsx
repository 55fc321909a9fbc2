// Bringing the shop's bank movements in: a GPC statement file chosen in the open dialog, or a
// download from the bank API. Either ends with how many movements were new and how many QR
// payments they settled.
import { Alert, Button, Card, Container, Group, Stack, Text, Title } from "@mantine/core";
import { IconAlertCircle, IconBuildingBank, IconCheck, IconFileImport } from "@tabler/icons-react";
import { useQuery } from "@tanstack/react-query";
import { useState } from "react";
import { importGpcFile, syncFioTransactions } from "../../commands/bank";
import { errorMessage, logError, logInfo } from "../../commands/logger";
import { bankSettingsQuery } from "../../commands/settings";
import { useDynamicBreadcrumb } from "../../stores/breadcrumb";
import { openFileDialog } from "../settings/fileDialogs";
import { importResultText, syncResultText } from "./bankRules";

const STATEMENT_FILTER = [{ name: "Výpisy", extensions: ["gpc", "abo", "txt"] }];

type Result = { type: "success" | "error"; text: string } | null;

export default function BankSyncScreen() {
  useDynamicBreadcrumb("Bankovní synchronizace");
  const { data: bank } = useQuery(bankSettingsQuery);
  const hasToken = (bank?.fioApiToken ?? null) !== null;
  const [result, setResult] = useState<Result>(null);
  const [running, setRunning] = useState(false);

  const importStatement = async () => {
    let path: string | null;
    try {
      path = await openFileDialog({ filters: STATEMENT_FILTER });
    } catch (err) {
      logError(`Chyba výběru souboru: ${errorMessage(err)}`);
      return;
    }
    if (path === null) return;
    setResult(null);
    setRunning(true);
    try {
      const text = importResultText(await importGpcFile(path));
      logInfo(text);
      setResult({ type: "success", text });
    } catch (err) {
      const message = errorMessage(err);
      logError(`Chyba importu GPC: ${message}`);
      setResult({ type: "error", text: `Chyba importu: ${message}` });
    } finally {
      setRunning(false);
    }
  };

  const download = async () => {
    setResult(null);
    setRunning(true);
    try {
      const text = syncResultText(await syncFioTransactions());
      logInfo(text);
      setResult({ type: "success", text });
    } catch (err) {
      const message = errorMessage(err);
      logError(`Chyba synchronizace FIO: ${message}`);
      setResult({ type: "error", text: `Chyba synchronizace: ${message}` });
    } finally {
      setRunning(false);
    }
  };

  return (
    <Container size="md" data-testid="bank-sync-screen">
      <Card withBorder padding="lg">
        <Stack>
          <div>
            <Title order={3}>Bankovní synchronizace</Title>
            <Text c="dimmed" size="sm">
              Zde můžete ručně naimportovat bankovní výpisy ve formátu GPC (ABO) nebo spustit automatickou synchronizaci
              s FIO bankou přes API.
            </Text>
          </div>
          {result && (
            <Alert
              color={result.type === "success" ? "green" : "red"}
              title={result.type === "success" ? "Hotovo" : "Chyba"}
              icon={result.type === "success" ? <IconCheck /> : <IconAlertCircle />}
              data-testid="bank-sync-result"
              data-status={result.type}
            >
              {result.text}
            </Alert>
          )}
          <Group grow>
            <Button
              size="lg"
              variant="light"
              leftSection={<IconFileImport />}
              loading={running}
              onClick={() => void importStatement()}
              data-testid="bank-import"
            >
              Importovat GPC výpis
            </Button>
            <Button
              size="lg"
              color="green"
              leftSection={<IconBuildingBank />}
              loading={running}
              disabled={!hasToken}
              onClick={() => void download()}
              data-testid="bank-sync"
            >
              Synchronizovat FIO API
            </Button>
          </Group>
        </Stack>
      </Card>
    </Container>
  );
}
