// The audit trail: this machine's identifier (the chain's key is derived from it), the result of
// verifying the whole chain, the newest entries and the two exports.
import { Alert, Badge, Button, Card, Code, Container, Group, Menu, Stack, Table, Text, Title } from "@mantine/core";
import {
  IconAlertCircle,
  IconAlertTriangle,
  IconChevronDown,
  IconCpu,
  IconDownload,
  IconRefresh,
  IconShieldCheck,
} from "@tabler/icons-react";
import { useQuery, useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import {
  AUDIT_PAGE_LIMIT,
  AUDIT_PAGE_OFFSET,
  exportAuditDb,
  exportAuditJson,
  getHardwareInfo,
  listAuditLogs,
  listFirstAuditLogs,
  verifyAuditLog,
  type AuditVerification,
} from "../../commands/audit";
import { errorMessage, logError } from "../../commands/logger";
import { Refusal } from "../../components/Refusal";
import { refusalText } from "../../components/refusal";
import { useDynamicBreadcrumb } from "../../stores/breadcrumb";
import { useFormatter } from "../../shell/LocaleProvider";
import { auditExportDefaultPath, hashPreview, severityColor, soundChainText, trailStartText } from "./backupRules";
import { saveFileDialog } from "./fileDialogs";
import tables from "../tables.module.css";

function formatEntryTime(timestamp: string | undefined): string {
  if (!timestamp) return "-";
  const at = new Date(timestamp);
  return Number.isNaN(at.getTime()) ? "-" : at.toLocaleString("cs-CZ");
}

type ExportRefusal = { kind: "db" | "json"; error: unknown };

/** Exports the trail; gives the refusal to show, or null once an export is written (or cancelled). */
async function exportAudit(kind: "db" | "json"): Promise<ExportRefusal | "cancelled" | null> {
  const isDb = kind === "db";
  try {
    const path = await saveFileDialog({
      title: isDb ? "Uložit auditní databázi (.db)" : "Uložit auditní JSON výpis (.json)",
      defaultPath: auditExportDefaultPath(new Date(), kind),
      filters: [isDb ? { name: "SQLite Database", extensions: ["db"] } : { name: "JSON Document", extensions: ["json"] }],
    });
    if (path === null) return "cancelled";
    await (isDb ? exportAuditDb(path) : exportAuditJson(path));
    return null;
  } catch (err) {
    logError(`${isDb ? "Chyba při exportu auditní DB: " : "Chyba při exportu auditního JSON: "}${errorMessage(err)}`);
    return { kind, error: err ?? "" };
  }
}

/**
 * A verification that did not run (refused, failed, or answered with no result) is said to be
 * not run: only a chain that was walked and found broken is reported as broken.
 */
function VerificationCard({ query }: { query: ReturnType<typeof useQuery<AuditVerification>> }) {
  const fmt = useFormatter();
  const total = query.data?.total_records;
  const first = useQuery({
    queryKey: ["auditFirstEntries", total],
    queryFn: () => listFirstAuditLogs(total ?? 0),
    enabled: typeof total === "number" && total > 0,
  });
  if (query.isPending) {
    return (
      <Card withBorder>
        <Text c="dimmed">Ověřování integrity auditního řetězce...</Text>
      </Card>
    );
  }
  const v = query.data;
  if (query.isError || typeof v?.is_valid !== "boolean") {
    return (
      <Alert color="orange" icon={<IconAlertCircle />} title="Ověření integrity neproběhlo" data-testid="audit-verification-not-run">
        {query.isError
          ? `Auditní řetězec se nepodařilo ověřit: ${refusalText(query.error)}`
          : "Výsledek ověření auditního řetězce nelze přečíst."}
        {" Zkuste to znovu tlačítkem Obnovit."}
      </Alert>
    );
  }
  if (v.is_valid) {
    const sentence = soundChainText(v.total_records, fmt);
    return (
      <Alert color="green" icon={<IconShieldCheck />} title="Integrita auditního logu v pořádku" data-testid="audit-verification-ok">
        {sentence.lead}
        <Code>audit.db</Code>
        {sentence.rest}
        {first.data && trailStartText(first.data) !== null && (
          <Text size="sm" mt="xs" data-testid="audit-trail-start">
            {trailStartText(first.data)}
          </Text>
        )}
      </Alert>
    );
  }
  return (
    <Alert
      color="red"
      variant="filled"
      icon={<IconAlertTriangle />}
      title="Kritické varování: Porušení integrity auditního logu!"
      data-testid="audit-verification-failed"
    >
      {v.error_message ?? "Detekována modifikace nebo neplatná sekvence záznamů."}
    </Alert>
  );
}

export default function AuditScreen() {
  useDynamicBreadcrumb("Auditní log", "title");
  const queryClient = useQueryClient();
  const hardware = useQuery({ queryKey: ["hardwareInfo"], queryFn: getHardwareInfo });
  const entries = useQuery({ queryKey: ["auditLogs", AUDIT_PAGE_LIMIT, AUDIT_PAGE_OFFSET], queryFn: listAuditLogs });
  const verification = useQuery({ queryKey: ["auditVerification"], queryFn: verifyAuditLog });
  // A failed export stays in view until the next export is written; a cancelled dialog leaves it.
  const [exportRefusal, setExportRefusal] = useState<ExportRefusal | null>(null);
  const runExport = async (kind: "db" | "json") => {
    const outcome = await exportAudit(kind);
    if (outcome !== "cancelled") setExportRefusal(outcome);
  };

  const reload = () => {
    void queryClient.invalidateQueries({ queryKey: ["auditLogs", AUDIT_PAGE_LIMIT, AUDIT_PAGE_OFFSET] });
    void queryClient.invalidateQueries({ queryKey: ["auditVerification"] });
  };

  const rows = entries.data ?? [];

  return (
    <Container size="xl" data-testid="audit-screen">
      <Stack>
        <Group justify="space-between" align="flex-start">
          <div>
            <Title order={2}>Bezpečnostní auditní log</Title>
            <Text c="dimmed">Nepřepsatelný kryptografický řetězec bezpečnostních událostí a zásahů.</Text>
          </div>
          <Group>
            <Menu position="bottom-end">
              <Menu.Target>
                <Button leftSection={<IconDownload size={16} />} rightSection={<IconChevronDown size={16} />} data-testid="audit-export">
                  Exportovat audit
                </Button>
              </Menu.Target>
              <Menu.Dropdown>
                <Menu.Label>Zvolte formát exportu</Menu.Label>
                <Menu.Item onClick={() => void runExport("db")} data-testid="audit-export-db">
                  Databáze auditu (.db)
                </Menu.Item>
                <Menu.Item onClick={() => void runExport("json")} data-testid="audit-export-json">
                  Strukturovaný JSON (.json)
                </Menu.Item>
              </Menu.Dropdown>
            </Menu>
            <Button variant="light" leftSection={<IconRefresh size={16} />} onClick={reload} data-testid="audit-reload">
              Obnovit
            </Button>
          </Group>
        </Group>

        <Refusal
          error={exportRefusal?.error ?? null}
          title={exportRefusal?.kind === "db" ? "Auditní databázi se nepodařilo exportovat" : "Auditní JSON se nepodařilo exportovat"}
          testId="audit-export-refusal"
        />

        <Card withBorder padding="sm">
          <Group justify="space-between">
            <Group gap="xs">
              <IconCpu size={20} />
              <Text fw={500}>Identifikátor hardwaru (HWID):</Text>
              {hardware.isError ? (
                <Text c="red" fw={500} data-testid="audit-hwid-failed">
                  {`Identifikátor hardwaru se nepodařilo načíst: ${refusalText(hardware.error)}`}
                </Text>
              ) : (
                <Code data-testid="audit-hwid">{hardware.data ?? "Načítání..."}</Code>
              )}
            </Group>
            <Badge color="cyan" variant="outline">
              HMAC-SHA256 Podpis
            </Badge>
          </Group>
        </Card>

        <VerificationCard query={verification} />

        <Card withBorder>
          <Stack>
            <Title order={4}>{`Historie událostí (${rows.length})`}</Title>
            {entries.isError ? (
              <Alert color="red" data-testid="audit-entries-failed">{`Chyba při načítání událostí: ${refusalText(entries.error)}`}</Alert>
            ) : entries.isPending ? (
              <Text c="dimmed">Načítání výpisu událostí...</Text>
            ) : rows.length === 0 ? (
              <Text c="dimmed">Zatím nebyly zaznamenány žádné události.</Text>
            ) : (
              <Table.ScrollContainer minWidth={600}>
                <Table striped className={tables.keepBadges} data-testid="audit-table">
                  <Table.Thead>
                    <Table.Tr>
                      <Table.Th>#</Table.Th>
                      <Table.Th>Čas</Table.Th>
                      <Table.Th>Uživatel</Table.Th>
                      <Table.Th>Akce</Table.Th>
                      <Table.Th>Závažnost</Table.Th>
                      <Table.Th>Detaily / Podpis</Table.Th>
                    </Table.Tr>
                  </Table.Thead>
                  <Table.Tbody>
                    {rows.map((e) => (
                      <Table.Tr key={e.id ?? e.sequence_number} data-testid="audit-row">
                        <Table.Td>
                          <Code>{e.sequence_number}</Code>
                        </Table.Td>
                        <Table.Td>{formatEntryTime(e.timestamp)}</Table.Td>
                        <Table.Td>{e.user_name ?? "Systém"}</Table.Td>
                        <Table.Td>
                          <Badge variant="dot" color="blue" data-testid="audit-action">
                            {e.action}
                          </Badge>
                        </Table.Td>
                        <Table.Td>
                          <Badge color={severityColor(e.severity)}>{e.severity}</Badge>
                        </Table.Td>
                        <Table.Td>
                          {e.details_json != null && (
                            <Code block className={tables.wrapCode}>
                              {e.details_json}
                            </Code>
                          )}
                          <Text size="xs" c="dimmed" ff="monospace">
                            {hashPreview(e.hash ?? "")}
                          </Text>
                        </Table.Td>
                      </Table.Tr>
                    ))}
                  </Table.Tbody>
                </Table>
              </Table.ScrollContainer>
            )}
          </Stack>
        </Card>
      </Stack>
    </Container>
  );
}
