// Every shift, newest opening first, searched by number, opening day and the user who opened
// or closed it.
import { Anchor, Badge, Stack, Table } from "@mantine/core";
import { Link } from "@tanstack/react-router";
import type { z } from "zod";
import { commands } from "../../bindings";
import { DiscrepancyBadge } from "../../components/badges";
import { DateTimeText } from "../../components/DateTimeText";
import { DayRangePicker } from "../../components/DayRangePicker";
import { FilterCard, PagedTableCard, SearchField } from "../../components/PagedList";
import { UserSelect } from "../../components/selects";
import { LoggedFailure, useFilteredSearch } from "../../components/usePagedSearch";
import { ClosurePageSchema } from "../../commands/closures";
import type { UserId } from "../../commands/ids";
import { logError } from "../../commands/logger";
import { useFormatter } from "../../shell/LocaleProvider";
import tables from "../tables.module.css";

type Filter = { query: string; dateFrom: string | null; dateTo: string | null; cashier: UserId | null };
type Row = z.infer<typeof ClosurePageSchema>["items"][number];

// The bound command is called directly: its refusal and a reply of the wrong shape each have
// their own log line; the list keeps its rows either way.
async function search(f: Filter, cursor: string | null, limit: number) {
  const result = await commands.searchClosures({ ...f, query: f.query === "" ? null : f.query }, cursor, limit);
  if (result.status === "error") {
    logError(`Backend error (searchClosures): ${result.error}`);
    throw new LoggedFailure(result.error);
  }
  const parsed = ClosurePageSchema.safeParse(result.data);
  if (!parsed.success) {
    logError(`Validation error for closures: ${parsed.error.message}`);
    throw new LoggedFailure(parsed.error.message);
  }
  return parsed.data;
}

export default function ClosureHistoryScreen() {
  const fmt = useFormatter();
  const { filter, change, list } = useFilteredSearch<Filter, Row>({ query: "", dateFrom: null, dateTo: null, cashier: null }, {
    pageSize: 20,
    search,
    errorMessage: "Unexpected error searching closures",
    moreErrorMessage: "Unexpected error loading more closures",
  });
  return (
    <Stack data-testid="closure-history-screen">
      <FilterCard cols={3}>
        <SearchField
          placeholder="Hledat číslo uzávěrky..."
          value={filter.query}
          onSearch={(query) => change({ query }, true)}
          data-testid="closure-history-search"
        />
        <DayRangePicker onChange={(range) => change(range)} />
        <UserSelect
          placeholder="Pokladní"
          value={filter.cashier}
          onChange={(cashier) => change({ cashier })}
          data-testid="closure-history-cashier"
        />
      </FilterCard>
      <PagedTableCard list={list} emptyText="Zadaným filtrům neodpovídají žádné uzávěrky." minWidth={720}>
        <Table striped className={tables.keepBadges} data-testid="closure-history-table">
          <Table.Thead>
            <Table.Tr>
              <Table.Th>Číslo</Table.Th>
              <Table.Th>Stav</Table.Th>
              <Table.Th>Datum otevření</Table.Th>
              <Table.Th>Datum uzavření</Table.Th>
              <Table.Th>Otevřel</Table.Th>
              <Table.Th>Zavřel</Table.Th>
              <Table.Th ta="right">Rozdíl</Table.Th>
            </Table.Tr>
          </Table.Thead>
          <Table.Tbody>
            {list.rows.map((c) => (
              <Table.Tr key={c.id} data-testid="closure-history-row">
                <Table.Td>
                  <Anchor component={Link} to={`/closures/${c.id}`} className={tables.nowrap} data-testid="closure-history-link-detail">
                    {c.sequenceNumber}
                  </Anchor>
                </Table.Td>
                <Table.Td>
                  {c.status === "OPEN" ? <Badge color="green">Otevřeno</Badge> : <Badge color="gray">Uzavřeno</Badge>}
                </Table.Td>
                <Table.Td>
                  <DateTimeText value={c.openedAt} fmt={fmt} />
                </Table.Td>
                <Table.Td>{c.closedAt ? <DateTimeText value={c.closedAt} fmt={fmt} /> : "-"}</Table.Td>
                <Table.Td className={tables.wrapText}>
                  <Anchor component={Link} to={`/users/${c.openedBy.id}`}>
                    {c.openedBy.name}
                  </Anchor>
                </Table.Td>
                <Table.Td className={tables.wrapText}>
                  {c.closedBy ? (
                    <Anchor component={Link} to={`/users/${c.closedBy.id}`}>
                      {c.closedBy.name}
                    </Anchor>
                  ) : (
                    "-"
                  )}
                </Table.Td>
                <Table.Td ta="right" data-testid="closure-history-discrepancy">
                  {c.status === "CLOSED" && c.discrepancy !== null ? <DiscrepancyBadge amount={c.discrepancy} /> : "-"}
                </Table.Td>
              </Table.Tr>
            ))}
          </Table.Tbody>
        </Table>
      </PagedTableCard>
    </Stack>
  );
}
