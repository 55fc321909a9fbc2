// Every cash deposit and withdrawal, paged and filtered; the cashier filter and column are for
// managers.
import { Anchor, Select, Stack, Table } from "@mantine/core";
import { Link } from "@tanstack/react-router";
import { DateTimeText } from "../../components/DateTimeText";
import { DayRangePicker } from "../../components/DayRangePicker";
import { FilterCard, PagedTableCard, SearchField } from "../../components/PagedList";
import { UserSelect } from "../../components/selects";
import { useFilteredSearch } from "../../components/usePagedSearch";
import { CashMovementTypeSchema, searchCashMovements } from "../../commands/cashMovements";
import type { UserId } from "../../commands/ids";
import { useFormatter } from "../../shell/LocaleProvider";
import { useAuthStore } from "../../stores/auth";
import { MovementAmount, MovementTypeBadge, type CashMovementRow } from "../closures/CashMovementList";
import tables from "../tables.module.css";

type Filter = {
  query: string;
  dateFrom: string | null;
  dateTo: string | null;
  cashier: UserId | null;
  movementType: "IN" | "OUT" | null;
};

const search = (f: Filter, cursor: string | null, limit: number) =>
  searchCashMovements({ ...f, query: f.query === "" ? null : f.query }, cursor, limit);

export default function CashMovementsScreen() {
  const fmt = useFormatter();
  const isManager = useAuthStore((s) => s.user?.role === "MANAGER");
  const initial: Filter = { query: "", dateFrom: null, dateTo: null, cashier: null, movementType: null };
  const { filter, change, list } = useFilteredSearch<Filter, CashMovementRow>(initial, {
    // Only a manager filters by cashier.
    sent: (f) => (isManager ? f : { ...f, cashier: null }),
    pageSize: 20,
    search,
    errorMessage: "Unexpected error searching cash movements",
    moreErrorMessage: "Unexpected error loading more cash movements",
  });
  return (
    <Stack data-testid="cash-movements-screen">
      <FilterCard cols={4}>
        <SearchField
          placeholder="Hledat (číslo, účel)..."
          value={filter.query}
          onSearch={(query) => change({ query }, true)}
          data-testid="cash-movements-search"
        />
        <DayRangePicker onChange={(range) => change(range)} />
        {isManager && (
          <UserSelect
            placeholder="Pokladní"
            value={filter.cashier}
            onChange={(cashier) => change({ cashier })}
            data-testid="cash-movements-cashier"
          />
        )}
        <Select
          placeholder="Typ pohybu"
          clearable
          data={[
            { value: "IN", label: "Pouze vklady (+)" },
            { value: "OUT", label: "Pouze výběry (-)" },
          ]}
          value={filter.movementType}
          onChange={(v) => {
            const parsed = CashMovementTypeSchema.safeParse(v);
            change({ movementType: parsed.success ? parsed.data : null });
          }}
          data-testid="cash-movements-type"
        />
      </FilterCard>
      <PagedTableCard list={list} emptyText="Zadaným filtrům neodpovídají žádné pohyby hotovosti." minWidth={800}>
        <Table striped className={tables.keepBadges} data-testid="cash-movements-table">
          <Table.Thead>
            <Table.Tr>
              <Table.Th>Datum a čas</Table.Th>
              <Table.Th>Doklad</Table.Th>
              <Table.Th>Typ</Table.Th>
              <Table.Th>Účel (poznámka)</Table.Th>
              <Table.Th>Uzávěrka</Table.Th>
              {isManager && <Table.Th>Pokladní</Table.Th>}
              <Table.Th ta="right">Částka</Table.Th>
            </Table.Tr>
          </Table.Thead>
          <Table.Tbody>
            {list.rows.map((m) => (
              <Table.Tr key={m.id} data-testid="cash-movement-row">
                <Table.Td>
                  <DateTimeText value={m.timestamp} fmt={fmt} />
                </Table.Td>
                <Table.Td fw={500} className={tables.nowrap}>
                  {m.sequenceNumber}
                </Table.Td>
                <Table.Td>
                  <MovementTypeBadge type={m.type} />
                </Table.Td>
                <Table.Td className={tables.wrapText}>{m.note}</Table.Td>
                <Table.Td>
                  <Anchor component={Link} to={`/closures/${m.closure.id}`}>
                    {m.closure.name}
                  </Anchor>
                </Table.Td>
                {isManager && (
                  <Table.Td className={tables.wrapText}>
                    <Anchor component={Link} to={`/users/${m.cashier.id}`}>
                      {m.cashier.name}
                    </Anchor>
                  </Table.Td>
                )}
                <Table.Td ta="right" className={tables.nowrap}>
                  <MovementAmount type={m.type} amount={m.amount} />
                </Table.Td>
              </Table.Tr>
            ))}
          </Table.Tbody>
        </Table>
      </PagedTableCard>
    </Stack>
  );
}
