// Finished sales and refunds, page by page: the receipt number, a day range starting on today,
// and the cashier.
import { Anchor, Badge, CloseButton, Stack, Table } from "@mantine/core";
import { useQuery } from "@tanstack/react-query";
import { Link } from "@tanstack/react-router";
import { memo, useState } from "react";
import type { z } from "zod";
import { DateTimeText } from "../../components/DateTimeText";
import { DayRangePicker } from "../../components/DayRangePicker";
import { dayRangeFilter, localDayText } from "../../components/dayRange";
import { FilterCard, PagedTableCard, SearchField } from "../../components/PagedList";
import { UserSelect } from "../../components/selects";
import { useFilteredSearch } from "../../components/usePagedSearch";
import { activeClosureQuery } from "../../commands/closures";
import type { UserId } from "../../commands/ids";
import { searchSales, transactionTypeLabel, type SaleSearchItemSchema } from "../../commands/sales";
import type { Formatter } from "../../shell/formatters";
import { useFormatter } from "../../shell/LocaleProvider";
import tables from "../tables.module.css";
import classes from "./SalesHistory.module.css";

type Filter = { query: string; dateFrom: string | null; dateTo: string | null; cashier: UserId | null };
type Row = z.infer<typeof SaleSearchItemSchema>;

const search = (f: Filter, cursor: string | null, limit: number) =>
  searchSales({ ...f, query: f.query === "" ? null : f.query, customer: null }, cursor, limit);

// A row is drawn again only when its sale or the active shift changes, not on every answer
// the screen receives while it opens.
const SaleRow = memo(function SaleRow({ sale: s, activeShift, fmt }: { sale: Row; activeShift: boolean; fmt: Formatter }) {
  return (
    <Table.Tr data-testid="sale-row">
      <Table.Td>
        <Anchor component={Link} to={`/sales/${s.id}`} className={tables.nowrap} data-testid="sale-link">
          {s.sequenceNumber}
        </Anchor>
      </Table.Td>
      <Table.Td>
        <DateTimeText value={s.timestamp} fmt={fmt} />
      </Table.Td>
      <Table.Td className={tables.wrapText}>
        <Anchor component={Link} to={`/users/${s.cashier.id}`}>
          {s.cashier.name}
        </Anchor>
      </Table.Td>
      <Table.Td>
        <Badge color={s.transactionType === "SALE" ? "green" : "red"} variant="light" data-testid="sale-type">
          {transactionTypeLabel[s.transactionType]}
        </Badge>
      </Table.Td>
      <Table.Td>
        <Badge
          color={activeShift ? "green" : "gray"}
          variant={activeShift ? "outline" : "light"}
          data-active={activeShift}
          data-testid="sale-closure"
        >
          {s.closure.name}
        </Badge>
      </Table.Td>
      <Table.Td ta="center">{fmt.decimal(s.totalItems)}</Table.Td>
      <Table.Td ta="right" fw={700} className={tables.nowrap}>
        {fmt.money(s.totalAmount)}
      </Table.Td>
    </Table.Tr>
  );
});

export default function SalesHistoryScreen() {
  const fmt = useFormatter();
  const active = useQuery(activeClosureQuery);
  const [today] = useState(() => localDayText(new Date()));
  const { filter, change, list } = useFilteredSearch<Filter, Row>(() => ({ query: "", ...dayRangeFilter([today, today]), cashier: null }), {
    pageSize: 20,
    search,
    errorMessage: "Unexpected error searching sales",
    moreErrorMessage: "Unexpected error loading more sales",
  });
  return (
    <Stack data-testid="sales-history-screen">
      <FilterCard cols={3}>
        <SearchField
          className={classes.search}
          placeholder="Hledat číslo účtenky..."
          value={filter.query}
          onSearch={(query) => change({ query }, true)}
          rightSection={
            filter.query !== "" ? (
              <CloseButton
                aria-label="Vymazat hledání čísla účtenky"
                onClick={() => change({ query: "" })}
                data-testid="sales-search-clear"
              />
            ) : undefined
          }
          data-testid="sales-search"
        />
        <DayRangePicker initialValue={[today, today]} onChange={(range) => change(range)} />
        <UserSelect
          placeholder="Pokladní"
          value={filter.cashier}
          onChange={(cashier) => change({ cashier })}
          data-testid="sales-cashier"
        />
      </FilterCard>
      <PagedTableCard list={list} emptyText="Žádné účtenky neodpovídají hledání." minWidth={720}>
        <Table striped className={tables.keepBadges} data-testid="sales-table">
          <Table.Thead>
            <Table.Tr>
              <Table.Th>Číslo dokladu</Table.Th>
              <Table.Th>Datum a čas</Table.Th>
              <Table.Th>Pokladní</Table.Th>
              <Table.Th>Typ transakce</Table.Th>
              <Table.Th>Uzávěrka</Table.Th>
              <Table.Th ta="center">Položek</Table.Th>
              <Table.Th ta="right">Celková částka</Table.Th>
            </Table.Tr>
          </Table.Thead>
          <Table.Tbody>
            {list.rows.map((s) => (
              <SaleRow key={s.id} sale={s} activeShift={s.closure.id === active.data?.id} fmt={fmt} />
            ))}
          </Table.Tbody>
        </Table>
      </PagedTableCard>
    </Stack>
  );
}
