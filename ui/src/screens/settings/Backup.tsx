// Backup and restore of the main database: export to a chosen file, restore from a chosen file or
// from one of the automatic backups, and the list of automatic backups.
import { Alert, Badge, Button, Card, Container, Group, Modal, SimpleGrid, Stack, Table, Text, Title } from "@mantine/core";
import { IconAlertCircle, IconCheck, IconDatabase, IconDownload, IconHistory, IconRefresh, IconUpload } from "@tabler/icons-react";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import {
  createBackupExport,
  listAutoBackups,
  readBackupSummary,
  restoreBackupImport,
  triggerAutoBackup,
} from "../../commands/backup";
import { activeClosureQuery } from "../../commands/closures";
import { errorMessage, logError, logInfo } from "../../commands/logger";
import { searchSales } from "../../commands/sales";
import { getUsers } from "../../commands/users";
import { refusalText } from "../../components/refusal";
import { useAuthStore } from "../../stores/auth";
import { useFormatter } from "../../shell/LocaleProvider";
import { useDynamicBreadcrumb } from "../../stores/breadcrumb";
import {
  BACKUPS,
  backupExportDefaultPath,
  backupHoldsLines,
  formatBackupDate,
  restoreReplacesLines,
} from "./backupRules";
import { NumberingNotice } from "./NumberingNotice";
import { openFileDialog, saveFileDialog } from "./fileDialogs";
import tables from "../tables.module.css";

const DB_FILTER = [{ name: "SQLite Databáze", extensions: ["db", "sqlite"] }];
const RELOAD_DELAY_MS = 1500;
const RESTORE_FAILED = "Chyba při obnově databáze: ";
const BACKUP_FAILED = "Chyba při vytváření zálohy: ";

// The restored data may not know the user logged in in this window, or give him another role;
// he then has to log in again instead of acting under a record that no longer says who he is.
async function sessionSurvivesRestore(): Promise<boolean> {
  const { user } = useAuthStore.getState();
  if (!user) return false;
  try {
    const users = await getUsers();
    const same = users.find((u) => u.id === user.id);
    return same !== undefined && !same.isArchived && same.role === user.role;
  } catch (err) {
    logError(`Kontrola přihlášeného uživatele po obnově selhala: ${errorMessage(err)}`);
    return false;
  }
}

type Message = { type: "success" | "error"; text: string; notice?: string } | null;

export default function BackupScreen() {
  useDynamicBreadcrumb("Zálohování a obnova");
  const fmt = useFormatter();
  const queryClient = useQueryClient();
  const [message, setMessage] = useState<Message>(null);
  const [restorePath, setRestorePath] = useState<string | null>(null);
  const backups = useQuery({ queryKey: ["autoBackups"], queryFn: listAutoBackups });

  // The log keeps the back end's words; the screen puts its lower layers' texts into Czech.
  const show = (prefix: string, err: unknown) => setMessage({ type: "error", text: `${prefix}${refusalText(err)}` });
  const fail = (prefix: string, err: unknown) => {
    logError(`${prefix}${errorMessage(err)}`);
    show(prefix, err);
  };

  const exportBackup = async () => {
    let path: string | null;
    try {
      path = await saveFileDialog({ defaultPath: backupExportDefaultPath(new Date()), filters: DB_FILTER });
    } catch (err) {
      fail("Chyba při exportu zálohy: ", err);
      return;
    }
    if (path === null) return;
    setMessage(null);
    try {
      await createBackupExport(path);
      const text = `Záloha byla úspěšně uložena do: ${path}`;
      logInfo(text);
      setMessage({ type: "success", text });
    } catch (err) {
      fail("Chyba při exportu zálohy: ", err);
    }
  };

  const chooseRestoreFile = async () => {
    try {
      const path = await openFileDialog({ filters: DB_FILTER });
      if (path !== null) setRestorePath(path);
    } catch (err) {
      fail("Chyba při výběru souboru zálohy: ", err);
    }
  };

  const restore = useMutation({
    mutationFn: restoreBackupImport,
    onSuccess: async (tokenNotice) => {
      logInfo("Obnova databáze dokončena.");
      setRestorePath(null);
      // Keys the restored data holds under another PC's key: the manager reads it before the page
      // starts again (the home screen says it too, until they are entered).
      if (tokenNotice !== null) {
        logInfo(tokenNotice);
        setMessage({ type: "success", text: "Obnova databáze byla úspěšně dokončena.", notice: tokenNotice });
      } else {
        setMessage({ type: "success", text: "Obnova databáze byla úspěšně dokončena. Aplikace se restartuje..." });
      }
      if (!(await sessionSurvivesRestore())) useAuthStore.getState().logout();
      if (tokenNotice === null) window.setTimeout(() => window.location.reload(), RELOAD_DELAY_MS);
    },
    meta: { failureLog: RESTORE_FAILED },
    onError: (err) => show(RESTORE_FAILED, err),
  });

  const backupNow = useMutation({
    mutationFn: triggerAutoBackup,
    onSuccess: (backup) => {
      void queryClient.invalidateQueries({ queryKey: ["autoBackups"] });
      setMessage({ type: "success", text: `Automatická záloha "${backup.filename}" byla úspěšně vytvořena.` });
      logInfo(`Ručně vytvořena automatická záloha: ${backup.filename}`);
    },
    meta: { failureLog: BACKUP_FAILED },
    onError: (err) => show(BACKUP_FAILED, err),
  });

  const list = backups.data ?? [];

  // What the restore replaces, read afresh each time the confirmation opens: the open shift and
  // the newest document of the current database.
  const confirming = restorePath !== null;
  const shift = useQuery({ ...activeClosureQuery, enabled: confirming, staleTime: 0 });
  const newest = useQuery({
    queryKey: ["backup", "newest-document"],
    queryFn: () => searchSales({ query: null, dateFrom: null, dateTo: null, cashier: null, customer: null }, null, 1),
    enabled: confirming,
    staleTime: 0,
    gcTime: 0,
  });
  // What the chosen file brings back, read from the file itself (an automatic backup or any other).
  const summary = useQuery({
    queryKey: ["backup", "summary", restorePath],
    queryFn: () => readBackupSummary(restorePath ?? ""),
    enabled: confirming,
    staleTime: 0,
    gcTime: 0,
    retry: false,
  });
  const replacesPending = confirming && (shift.isFetching || newest.isFetching || summary.isFetching);
  const backupFileAt = summary.data?.createdAt ?? list.find((b) => b.path === restorePath)?.createdAt ?? null;
  const backupContents = summary.data ? { lastDocumentAt: summary.data.lastDocumentAt } : null;
  const replaces = restoreReplacesLines({
    openShift: shift.data?.sequenceNumber ?? null,
    lastDocument: newest.data?.items[0]?.sequenceNumber ?? null,
    backupContents,
    backupFileAt,
  });
  // The backup's date (its last document's) first, then what it holds, then what of the current
  // database it replaces.
  const dated = backupContents !== null || backupFileAt !== null;
  const holds = summary.data ? backupHoldsLines(summary.data) : [];

  return (
    <Container size="lg" data-testid="backup-screen">
      <Stack>
        <Group gap="sm">
          <IconDatabase size={28} />
          <Title order={2}>Zálohování a obnova databáze</Title>
        </Group>
        <NumberingNotice confirmable={false} />
        {message && (
          <Alert
            data-testid="backup-message"
            color={message.type === "success" ? "green" : "red"}
            title={message.type === "success" ? "Operace dokončena" : "Chyba operace"}
            icon={message.type === "success" ? <IconCheck /> : <IconAlertCircle />}
            withCloseButton
            closeButtonLabel={message.notice ? "Zavřít a pokračovat" : "Zavřít zprávu"}
            // After a restore that left keys unreadable the page starts afresh however the
            // message is closed: the screens must not go on with what the old database held.
            onClose={() => (message.notice ? window.location.reload() : setMessage(null))}
          >
            {message.text}
            {message.notice && (
              <Stack gap="xs" mt="xs">
                <Text size="sm" fw={600} c="red.9" data-testid="backup-token-notice">
                  {message.notice}
                </Text>
                <Group>
                  <Button size="xs" onClick={() => window.location.reload()} data-testid="backup-restart">
                    Pokračovat
                  </Button>
                </Group>
              </Stack>
            )}
          </Alert>
        )}
        <SimpleGrid cols={{ base: 1, sm: 2 }}>
          <Card withBorder>
            <Stack justify="space-between" h="100%">
              <Group gap="xs">
                <IconDownload color="var(--mantine-color-blue-6)" />
                <Title order={4}>Export zálohy</Title>
              </Group>
              <Text size="sm">
                Vytvoří okamžitou konzistentní kopii databáze (pomocí SQLite VACUUM) a uloží ji do vámi zvolené
                složky nebo na USB disk.
              </Text>
              <Button fullWidth color="blue" onClick={exportBackup} data-testid="backup-export">
                Stáhnout zálohu databáze
              </Button>
            </Stack>
          </Card>
          <Card withBorder>
            <Stack justify="space-between" h="100%">
              <Group gap="xs">
                <IconUpload color="var(--mantine-color-orange-6)" />
                <Title order={4}>Obnova ze souboru</Title>
              </Group>
              <Text size="sm">
                Vyberte záložní soubor (.db) pro obnovení dat. Před přepsáním databáze systém automaticky vytvoří
                bezpečnostní kopii.
              </Text>
              <Button fullWidth variant="light" color="orange" onClick={chooseRestoreFile} data-testid="backup-restore-file">
                Vybrat soubor a obnovit
              </Button>
            </Stack>
          </Card>
        </SimpleGrid>
        <Card withBorder>
          <Stack>
            <Group justify="space-between">
              <Group gap="xs">
                <IconHistory />
                <Title order={4}>Automatické zálohy při uzávěrkách</Title>
                <Badge color="gray" data-testid="backup-count">{fmt.count(list.length, BACKUPS)}</Badge>
              </Group>
              <Button
                size="xs"
                leftSection={<IconRefresh size={16} />}
                loading={backupNow.isPending}
                onClick={() => backupNow.mutate()}
                data-testid="backup-now"
              >
                Vytvořit zálohu okamžitě
              </Button>
            </Group>
            <Text size="sm" c="dimmed">
              Systém automaticky vytváří snímek databáze při každé denní uzávěrce (Z-report) a ukládá posledních 30
              záloh do interního úložiště.
            </Text>
            {backups.isPending ? (
              <Text c="dimmed">Načítání záloh...</Text>
            ) : list.length === 0 ? (
              <Text c="dimmed">Zatím nebyly vytvořeny žádné automatické zálohy.</Text>
            ) : (
              <Table striped className={tables.keepBadges} data-testid="backup-table">
                <Table.Thead>
                  <Table.Tr>
                    <Table.Th>Soubor zálohy</Table.Th>
                    <Table.Th>Datum a čas</Table.Th>
                    <Table.Th>Velikost</Table.Th>
                    <Table.Th>Akce</Table.Th>
                  </Table.Tr>
                </Table.Thead>
                <Table.Tbody>
                  {list.map((b) => (
                    <Table.Tr key={b.path}>
                      <Table.Td>{b.filename}</Table.Td>
                      <Table.Td>{formatBackupDate(b.createdAt)}</Table.Td>
                      <Table.Td>{fmt.size(b.sizeBytes)}</Table.Td>
                      <Table.Td>
                        <Button
                          size="xs"
                          color="orange"
                          leftSection={<IconUpload size={14} />}
                          onClick={() => setRestorePath(b.path)}
                          data-testid="backup-restore-row"
                        >
                          Obnovit
                        </Button>
                      </Table.Td>
                    </Table.Tr>
                  ))}
                </Table.Tbody>
              </Table>
            )}
          </Stack>
        </Card>
      </Stack>
      <Modal
        opened={restorePath !== null}
        onClose={() => setRestorePath(null)}
        title="Potvrzení obnovy databáze"
        centered
        size="lg"
      >
        <Stack>
          {/* A path has no place to break of its own: it wraps anywhere, so the warning and the
              file poured back stand whole also in a 1024×768 window at the largest scale. */}
          <Alert
            color="orange"
            icon={<IconAlertCircle />}
            styles={{ body: { minWidth: 0 }, message: { overflowWrap: "anywhere" } }}
            data-testid="backup-restore-warning"
          >
            <Text fw={700}>Pozor! Tato akce přepíše aktuální databázi.</Text>
            <Text size="sm" style={{ overflowWrap: "anywhere" }} data-testid="backup-restore-path">
              Vybraná záloha: <b>{restorePath}</b>
            </Text>
            {!replacesPending &&
              [...replaces.slice(0, dated ? 1 : 0), ...holds, ...replaces.slice(dated ? 1 : 0)].map((line) => (
                <Text
                  size="sm"
                  fw={holds.includes(line) ? undefined : 500}
                  key={line}
                  data-testid={holds.includes(line) ? "backup-restore-holds" : "backup-restore-replaces"}
                >
                  {line}
                </Text>
              ))}
            {!replacesPending && summary.isError && (
              <Text size="sm" c="red" data-testid="backup-restore-unreadable">
                {refusalText(summary.error)}
              </Text>
            )}
          </Alert>
          <Text size="sm">
            Před samotným přepisem databáze systém automaticky vytvoří bezpečnostní snímek aktuálního stavu. Po
            dokončení obnovy se aplikace automaticky znovunačte.
          </Text>
          <Group justify="flex-end">
            <Button variant="default" onClick={() => setRestorePath(null)}>
              Zrušit
            </Button>
            <Button
              color="orange"
              loading={restore.isPending}
              disabled={replacesPending}
              onClick={() => restorePath !== null && restore.mutate(restorePath)}
              data-testid="backup-restore-confirm"
            >
              Obnovit databázi
            </Button>
          </Group>
        </Stack>
      </Modal>
    </Container>
  );
}
