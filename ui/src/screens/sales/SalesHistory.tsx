// Finished sales and refunds, page by page: the receipt number, a day range starting on today,
// and the cashier.
import { Anchor, Badge, CloseButton, Stack, Table, Text, useMantineTheme, type MantineTheme } from "@mantine/core";
import { useQuery } from "@tanstack/react-query";
import { getRouteApi, Link } from "@tanstack/react-router";
import { memo, useEffect, useMemo, useState, type ReactNode } from "react";
import { DateTimeText } from "../../components/DateTimeText";
import { DayRangePicker } from "../../components/DayRangePicker";
import { localDayText } from "../../components/dayRange";
import { FilterCard, PagedTableCard, SearchField } from "../../components/PagedList";
import { UserSelect } from "../../components/selects";
import { useFilteredSearch } from "../../components/usePagedSearch";
import { activeClosureQuery } from "../../commands/closures";
import { transactionTypeLabel } from "../../commands/sales";
import type { Formatter } from "../../shell/formatters";
import { useFormatter } from "../../shell/LocaleProvider";
import tables from "../tables.module.css";
import {
  HISTORY_PAGE_SIZE,
  historyEmptyText,
  historyRangeText,
  openingFilter,
  searchHistory,
  type HistoryFilter,
  type HistoryRow,
} from "./historySearch";
import classes from "./SalesHistory.module.css";

const route = getRouteApi("/sales");

// A page of rows is most of what the screen draws each time it opens, and the kit's table cells,
// links and badges each run the kit's props and styles machinery to put out a fixed element.
// The rows put out the same elements themselves: the kit's classes and attributes, and the
// badges' colour variables worked out once per screen from the theme.
const cell = `${Table.classes.td} mantine-Table-td`;
const row = `${Table.classes.tr} mantine-Table-tr`;
const link = (extra?: string) =>
  `mantine-focus-auto ${Anchor.classes.root}${extra ? ` ${extra}` : ""} ${Text.classes.root} mantine-Text-root mantine-Anchor-root`;
const saleLink = link(tables.nowrap);
const cashierLink = link();
const badge = `${Badge.classes.root} mantine-Badge-root`;
const badgeLabel = `${Badge.classes.label} mantine-Badge-label`;

type BadgeLook = { variant: string; style: Record<string, string | undefined> };

function badgeLook(theme: MantineTheme, color: string, variant: "light" | "outline"): BadgeLook {
  const colors = theme.variantColorResolver({ color, theme, variant, autoContrast: theme.autoContrast });
  return {
    variant,
    style: { "--badge-bg": colors.background, "--badge-color": colors.color, "--badge-bd": colors.border },
  };
}

export type RowLooks = { sale: BadgeLook; refund: BadgeLook; activeShift: BadgeLook; otherShift: BadgeLook };

export function rowLooks(theme: MantineTheme): RowLooks {
  return {
    sale: badgeLook(theme, "green", "light"),
    refund: badgeLook(theme, "red", "light"),
    activeShift: badgeLook(theme, "green", "outline"),
    otherShift: badgeLook(theme, "gray", "light"),
  };
}

function PlainBadge({ look, children, ...data }: { look: BadgeLook; children: string } & Record<`data-${string}`, unknown>) {
  return (
    <div style={look.style} className={badge} data-variant={look.variant} {...data}>
      <span className={badgeLabel}>{children}</span>
    </div>
  );
}

// A row is drawn again only when its sale or the active shift changes, not on every answer
// the screen receives while it opens.
export const SaleRow = memo(function SaleRow({
  sale: s,
  activeShift,
  fmt,
  looks,
}: {
  sale: HistoryRow;
  activeShift: boolean;
  fmt: Formatter;
  looks: RowLooks;
}) {
  return (
    <tr className={row} data-with-row-border="true" data-striped="odd" data-testid="sale-row">
      <td className={cell}>
        <Link to="/sales/$saleId" params={{ saleId: s.id }} className={saleLink} data-underline="hover" data-testid="sale-link">
          {s.sequenceNumber}
        </Link>
      </td>
      <td className={cell}>
        <DateTimeText value={s.timestamp} fmt={fmt} />
      </td>
      <td className={`${cell} ${tables.wrapText}`}>
        <Link to="/users/$userId" params={{ userId: s.cashier.id }} className={cashierLink} data-underline="hover">
          {s.cashier.name}
        </Link>
      </td>
      <td className={cell}>
        <PlainBadge look={s.transactionType === "SALE" ? looks.sale : looks.refund} data-testid="sale-type">
          {transactionTypeLabel[s.transactionType]}
        </PlainBadge>
      </td>
      <td className={cell}>
        <PlainBadge look={activeShift ? looks.activeShift : looks.otherShift} data-active={activeShift} data-testid="sale-closure">
          {s.closure.name}
        </PlainBadge>
      </td>
      <td style={{ textAlign: "center" }} className={cell}>
        {fmt.decimal(s.totalItems)}
      </td>
      <td style={{ fontWeight: 700, textAlign: "right" }} className={`${cell} ${tables.nowrap}`}>
        {fmt.money(s.totalAmount)}
      </td>
    </tr>
  );
});

/**
 * The screen's filter controls, built in the task after the screen's first frame: the rows are
 * what the person opened the screen for, and the controls' fields, picker and list cost about as
 * much to build as the rows. Until then a box of a field's size holds each control's place.
 */
function FiltersAfterFirstFrame({ count, children }: { count: number; children: ReactNode }) {
  const [built, setBuilt] = useState(false);
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(() => setBuilt(true), 0);
    });
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, []);
  if (built) return children;
  return Array.from({ length: count }, (_, i) => <div key={i} className={classes.pending} />);
}

export default function SalesHistoryScreen() {
  const fmt = useFormatter();
  const theme = useMantineTheme();
  const looks = useMemo(() => rowLooks(theme), [theme]);
  const active = useQuery(activeClosureQuery);
  // The route has asked for the opening page already (none when the screen is drawn without it).
  const opening = route.useLoaderData();
  const [today] = useState(() => opening?.today ?? localDayText(new Date()));
  const { filter, change, list } = useFilteredSearch<HistoryFilter, HistoryRow>(() => openingFilter(today), {
    pageSize: HISTORY_PAGE_SIZE,
    search: searchHistory,
    errorMessage: "Unexpected error searching sales",
    moreErrorMessage: "Unexpected error loading more sales",
    opening: opening?.page,
  });
  return (
    <Stack data-testid="sales-history-screen">
      <FilterCard cols={3}>
        <FiltersAfterFirstFrame count={3}>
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
        </FiltersAfterFirstFrame>
      </FilterCard>
      <Text size="sm" c="dimmed" data-testid="sales-range">
        {historyRangeText(filter, fmt.date)}
      </Text>
      <PagedTableCard list={list} emptyText={historyEmptyText(filter, fmt.date)} minWidth={720}>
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
              <SaleRow key={s.id} sale={s} activeShift={s.closure.id === active.data?.id} fmt={fmt} looks={looks} />
            ))}
          </Table.Tbody>
        </Table>
      </PagedTableCard>
    </Stack>
  );
}
