// The shop's bank movements with the QR payments they settled. A movement nobody can match is
// set aside as ignored and can be taken back; the row changes in place.
import {
  Alert,
  Badge,
  Button,
  Card,
  CloseButton,
  Group,
  Modal,
  Select,
  SimpleGrid,
  Stack,
  Table,
  Text,
  TextInput,
  Tooltip,
} from "@mantine/core";
import { IconAlertCircle, IconEye, IconEyeOff, IconLink, IconSearch } from "@tabler/icons-react";
import { Link } from "@tanstack/react-router";
import { useState } from "react";
import {
  BankMatchStatusSchema,
  searchBankTransactions,
  setBankTransactionIgnored,
  type BankMatchStatus,
  type BankTransaction,
} from "../../commands/bank";
import { toMinorUnits } from "../../commands/currency";
import { errorMessage, logError } from "../../commands/logger";
import { DayRangePicker } from "../../components/DayRangePicker";
import { dayRangeFilter } from "../../components/dayRange";
import { PagedTableCard } from "../../components/PagedList";
import { usePagedSearch } from "../../components/usePagedSearch";
import { useFormatter } from "../../shell/LocaleProvider";
import { useDynamicBreadcrumb } from "../../stores/breadcrumb";
import {
  canBeMatched,
  defaultMovementRange,
  ignoreFailureText,
  movementBadge,
  statusAfterRestore,
  STATUS_OPTIONS,
} from "./bankRules";
import tables from "../tables.module.css";

const PAGE_SIZE = 20;

type Filter = { query: string; dateFrom: string | null; dateTo: string | null; status: BankMatchStatus | null };

const search = (f: Filter, cursor: string | null, limit: number) =>
  searchBankTransactions(
    { query: f.query.trim() === "" ? null : f.query, dateFrom: f.dateFrom, dateTo: f.dateTo, status: f.status },
    cursor,
    limit,
  );

// A movement's date is a bank day; it is shown as that calendar day wherever the desktop is.
function bankDay(text: string): Date | string {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  return m ? new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3])) : text;
}

function Matches({ movement }: { movement: BankTransaction }) {
  const fmt = useFormatter();
  const several = movement.matches.length > 1;
  return (
    <Stack gap={4}>
      {movement.matches.map(({ saleId, ...m }, i) => (
        <Group key={`${m.paymentId ?? "none"}-${saleId ?? "none"}-${i}`} gap={6} wrap="nowrap" data-testid="bank-match">
          {saleId !== null && m.saleSequenceNumber !== null ? (
            <Badge
              renderRoot={(props) => <Link {...props} to="/sales/$saleId" params={{ saleId }} />}
              color="indigo"
              variant="light"
              style={{ cursor: "pointer" }}
              data-testid="bank-match-sale"
            >{`#${m.saleSequenceNumber}`}</Badge>
          ) : (
            <Badge color="gray" variant="light" size="sm">
              Platba
            </Badge>
          )}
          {several && (
            <Text size="xs" c="dimmed" data-testid="bank-match-amount">
              {fmt.money(m.amount)}
            </Text>
          )}
        </Group>
      ))}
    </Stack>
  );
}

export default function BankTransactionsScreen() {
  useDynamicBreadcrumb("Bankovní transakce");
  const fmt = useFormatter();
  const [initialRange] = useState(() => defaultMovementRange(new Date()));
  const [filter, setFilter] = useState<Filter>(() => ({ query: "", status: null, ...dayRangeFilter(initialRange) }));
  const [matching, setMatching] = useState(false);
  // A refused ignore mark or restore, shown above the table until the next one succeeds.
  const [ignoreFailure, setIgnoreFailure] = useState<string | null>(null);
  const list = usePagedSearch<Filter, BankTransaction>({
    filter,
    pageSize: PAGE_SIZE,
    search,
    errorMessage: "Unexpected error searching bank transactions",
    moreErrorMessage: "Unexpected error loading more bank transactions",
  });

  const setIgnored = async (movement: BankTransaction, isIgnored: boolean) => {
    try {
      // "" names the movement of no named account: without an account the back end takes the
      // id's only movement and refuses an id that two accounts hold.
      await setBankTransactionIgnored(movement.id, movement.account ?? "", isIgnored);
      const next = isIgnored ? "IGNORED" : statusAfterRestore(movement.amount, movement.matchedAmount);
      list.updateRows((rows) =>
        rows.map((r) => (r.id === movement.id && r.account === movement.account ? { ...r, matchStatus: next } : r)),
      );
      setIgnoreFailure(null);
    } catch (err) {
      const message = errorMessage(err);
      logError(`Unexpected error changing ignore status: ${message}`);
      setIgnoreFailure(ignoreFailureText(isIgnored, message));
    }
  };

  return (
    <Stack data-testid="bank-transactions-screen">
      <Card withBorder>
        <SimpleGrid cols={3}>
          <TextInput
            leftSection={<IconSearch size={16} />}
            placeholder="Hledat VS, účet nebo zprávu..."
            value={filter.query}
            onChange={(e) => {
              const query = e.currentTarget.value;
              setFilter((f) => ({ ...f, query }));
            }}
            rightSection={
              filter.query !== "" ? (
                <CloseButton aria-label="Vymazat" onClick={() => setFilter((f) => ({ ...f, query: "" }))} data-testid="bank-search-clear" />
              ) : null
            }
            data-testid="bank-search"
          />
          <DayRangePicker
            initialValue={initialRange}
            onChange={(range) => setFilter((f) => ({ ...f, ...range }))}
            data-testid="bank-range"
          />
          <Select
            placeholder="Všechny stavy"
            aria-label="Stav pohybu"
            clearable
            data={STATUS_OPTIONS}
            value={filter.status}
            onChange={(value) => {
              const parsed = BankMatchStatusSchema.safeParse(value);
              setFilter((f) => ({ ...f, status: parsed.success ? parsed.data : null }));
            }}
            data-testid="bank-status-filter"
          />
        </SimpleGrid>
      </Card>
      {ignoreFailure !== null && (
        <Alert
          color="red"
          icon={<IconAlertCircle size={16} />}
          title="Změnu se nepodařilo uložit"
          withCloseButton
          onClose={() => setIgnoreFailure(null)}
          data-testid="bank-ignore-failure"
        >
          {ignoreFailure}
        </Alert>
      )}
      <PagedTableCard list={list} emptyText="Žádné transakce neodpovídají hledání." minWidth={720}>
            {/* Codes and accounts stay whole on one line; the small type and the narrower spacing keep
                the whole row, a prefixed account and a sale's number included, within 1024 px. */}
            <Table striped horizontalSpacing={6} className={tables.keepBadges} data-testid="bank-table">
              <Table.Thead>
                <Table.Tr>
                  <Table.Th>Datum</Table.Th>
                  <Table.Th>Částka</Table.Th>
                  <Table.Th>VS</Table.Th>
                  <Table.Th>Protiúčet</Table.Th>
                  <Table.Th>Zpráva</Table.Th>
                  <Table.Th>Stav</Table.Th>
                  <Table.Th>Spárováno s</Table.Th>
                  <Table.Th ta="right">Akce</Table.Th>
                </Table.Tr>
              </Table.Thead>
              <Table.Tbody>
                {list.rows.map((m) => {
                  const badge = movementBadge(m);
                  return (
                    <Table.Tr
                      key={`${m.id}\u0000${m.account ?? ""}`}
                      data-testid="bank-row"
                      data-id={m.id}
                      data-account={m.account ?? ""}
                    >
                      <Table.Td className={tables.nowrap}>{fmt.date(bankDay(m.date))}</Table.Td>
                      <Table.Td
                        fw={500}
                        className={tables.nowrap}
                        c={toMinorUnits(m.amount) < 0 ? "red" : "green"}
                        data-testid="bank-amount"
                        data-sign={toMinorUnits(m.amount) < 0 ? "negative" : "positive"}
                      >
                        {fmt.money(m.amount)}
                      </Table.Td>
                      <Table.Td ff="monospace" fz="xs" className={tables.nowrap} data-testid="bank-vs">
                        {m.vs ?? "-"}
                      </Table.Td>
                      <Table.Td ff="monospace" fz="xs" className={tables.nowrap} data-testid="bank-sender">
                        {m.senderAccount ?? "-"}
                      </Table.Td>
                      <Table.Td maw={220} className={tables.wrapText}>
                        {m.messageForRecipient ? (
                          <Tooltip label={m.messageForRecipient} multiline maw={400}>
                            <Text size="xs" c="dimmed" lineClamp={2}>
                              {m.messageForRecipient}
                            </Text>
                          </Tooltip>
                        ) : (
                          "-"
                        )}
                      </Table.Td>
                      <Table.Td>
                        <Badge color={badge.color} variant="light" data-testid="bank-status">
                          {badge.label}
                        </Badge>
                        {!m.isOwnAccount && m.account !== null && (
                          <Text size="xs" c="dimmed" ff="monospace" className={tables.nowrap} data-testid="bank-account">
                            {`účet ${m.account}`}
                          </Text>
                        )}
                      </Table.Td>
                      <Table.Td>
                        <Matches movement={m} />
                      </Table.Td>
                      <Table.Td ta="right">
                        {/* One under the other, each label whole: side by side they took the
                            width the account and the message need. */}
                        <Stack gap={4} align="flex-end">
                          {canBeMatched(m) && (
                            <Button
                              size="xs"
                              variant="light"
                              leftSection={<IconLink size={14} />}
                              onClick={() => setMatching(true)}
                              className={tables.nowrap}
                              data-testid="bank-match-manual"
                            >
                              Spárovat
                            </Button>
                          )}
                          {(m.matchStatus === "UNMATCHED" || m.matchStatus === "PARTIALLY_MATCHED") && (
                            <Button
                              size="xs"
                              variant="light"
                              color="gray"
                              leftSection={<IconEyeOff size={14} />}
                              onClick={() => void setIgnored(m, true)}
                              className={tables.nowrap}
                              data-testid="bank-ignore"
                            >
                              Ignorovat
                            </Button>
                          )}
                          {m.matchStatus === "IGNORED" && (
                            <Button
                              size="xs"
                              variant="light"
                              color="blue"
                              leftSection={<IconEye size={14} />}
                              onClick={() => void setIgnored(m, false)}
                              className={tables.nowrap}
                              data-testid="bank-restore"
                            >
                              Obnovit
                            </Button>
                          )}
                        </Stack>
                      </Table.Td>
                    </Table.Tr>
                  );
                })}
              </Table.Tbody>
            </Table>
      </PagedTableCard>
      <Modal opened={matching} onClose={() => setMatching(false)} title="Ruční párování plateb" centered>
        <Stack data-testid="bank-match-dialog">
          <Text>
            Tato funkce ještě není implementována. V budoucnu zde bude možné ručně vyhledat nevyřízenou účtenku a platbu
            k ní napevno přiřadit.
          </Text>
          <Group justify="flex-end">
            <Button onClick={() => setMatching(false)}>Zavřít</Button>
          </Group>
        </Stack>
      </Modal>
    </Stack>
  );
}
