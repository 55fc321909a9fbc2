// Bringing the shop's bank movements in: a GPC statement file chosen in the open dialog, or a
// download from the bank API. Either ends with how many movements were new and how many QR
// payments they settled.
import { Alert, Button, Card, Container, Group, List, Stack, Text, Title } from "@mantine/core";
import { IconAlertCircle, IconAlertTriangle, IconBuildingBank, IconCheck, IconFileImport } from "@tabler/icons-react";
import { useQuery } from "@tanstack/react-query";
import { useState } from "react";
import { importGpcFile, syncFioTransactions, type BankSyncResult } from "../../commands/bank";
import { errorMessage, logError, logInfo } from "../../commands/logger";
import { bankSettingsQuery } from "../../commands/settings";
import { useFormatter } from "../../shell/LocaleProvider";
import { useDynamicBreadcrumb } from "../../stores/breadcrumb";
import { openFileDialog } from "../settings/fileDialogs";
import { importResultText, syncResultText } from "./bankRules";

const STATEMENT_FILTER = [{ name: "Výpisy", extensions: ["gpc", "abo", "txt"] }];

// A finished run's text, with what was skipped or unread (notices) and what the person must look
// into (warnings); a failure has its text alone.
type Result = { type: "success" | "error"; text: string; notices: string[]; warnings: string[] } | null;

const finished = (text: string, r: BankSyncResult): Result => ({
  type: "success",
  text,
  notices: r.notices,
  warnings: r.warnings,
});
const failed = (text: string): Result => ({ type: "error", text, notices: [], warnings: [] });

function logFinished(text: string, r: BankSyncResult) {
  logInfo([text, ...r.notices, ...r.warnings].join(" "));
}

export default function BankSyncScreen() {
  useDynamicBreadcrumb("Bankovní synchronizace");
  const fmt = useFormatter();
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
      const r = await importGpcFile(path);
      const text = importResultText(fmt, r);
      logFinished(text, r);
      setResult(finished(text, r));
    } catch (err) {
      const message = errorMessage(err);
      logError(`Chyba importu GPC: ${message}`);
      setResult(failed(`Chyba importu: ${message}`));
    } finally {
      setRunning(false);
    }
  };

  const download = async () => {
    setResult(null);
    setRunning(true);
    try {
      const r = await syncFioTransactions();
      const text = syncResultText(fmt, r);
      logFinished(text, r);
      setResult(finished(text, r));
    } catch (err) {
      const message = errorMessage(err);
      logError(`Chyba synchronizace FIO: ${message}`);
      setResult(failed(`Chyba synchronizace: ${message}`));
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
              <Text size="sm" data-testid="bank-sync-text">
                {result.text}
              </Text>
              {result.notices.length > 0 && (
                <List size="sm" mt="xs" data-testid="bank-sync-notices">
                  {result.notices.map((n) => (
                    <List.Item key={n} data-testid="bank-sync-notice">
                      {n}
                    </List.Item>
                  ))}
                </List>
              )}
            </Alert>
          )}
          {result !== null && result.warnings.length > 0 && (
            <Alert color="orange" title="Zkontrolujte" icon={<IconAlertTriangle />} data-testid="bank-sync-warnings">
              <Stack gap="xs">
                {result.warnings.map((w) => (
                  <Text size="sm" key={w} data-testid="bank-sync-warning">
                    {w}
                  </Text>
                ))}
              </Stack>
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
