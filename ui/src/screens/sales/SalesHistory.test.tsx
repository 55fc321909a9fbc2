// @vitest-environment happy-dom
// The sale history in the shell with a stand-in bridge: its route asks for the first page, so
// the screen is drawn with its rows; and its rows, drawn without the kit's components, put out
// what the kit's table, link and badges would.
import { Anchor, Badge, DEFAULT_THEME, MantineProvider, mergeMantineTheme, Table } from "@mantine/core";
import { act, cleanup, render, screen, waitFor } from "@testing-library/react";
import { createMemoryHistory, createRootRoute, createRouter, Link, RouterProvider } from "@tanstack/react-router";
import { afterEach, describe, expect, it } from "vitest";
import { SaleSearchItemSchema, transactionTypeLabel } from "../../commands/sales";
import { DateTimeText } from "../../components/DateTimeText";
import { dayEnd, dayStart, localDayText } from "../../components/dayRange";
import { makeFormatter } from "../../shell/formatters";
import { appTheme } from "../../shell/theme";
import { loadShell, mountAppAs } from "../../testing/mountApp";
import tables from "../tables.module.css";
import type { HistoryRow } from "./historySearch";
import { rowLooks, SaleRow } from "./SalesHistory";

loadShell();

const MANAGER = { id: "0190b2c4-7d1e-7a3b-9c4d-5e6f7a8b9c0d", name: "Jana", role: "MANAGER", isArchived: false };
const SHIFT = "0190b2c4-7d1e-7a3b-9c4d-000000000003";

// A row as the back end sends it.
function wire(n: number, type: "SALE" | "REFUND" = "SALE", closure = SHIFT) {
  return {
    id: `0190b2c4-7d1e-7a3b-9c4d-${String(n).padStart(12, "0")}`,
    sequenceNumber: `${type === "SALE" ? "S" : "R"}-P1-2026-${String(n).padStart(4, "0")}`,
    timestamp: "2026-12-17T08:15:00Z",
    totalAmount: 12_345 + n,
    transactionType: type,
    cashier: { id: MANAGER.id, name: MANAGER.name },
    closure: { id: closure, name: "U-P1-2026-0007" },
    customer: null,
    totalItems: 3,
  };
}
const sale = (...args: Parameters<typeof wire>): HistoryRow => SaleSearchItemSchema.parse(wire(...args));

const sent: { command: string; args: unknown }[] = [];
const logged: string[] = [];
let history: () => Promise<unknown> = () => Promise.resolve({ items: [], nextCursor: null });
(window as unknown as { __TALMENO__: unknown }).__TALMENO__ = {
  invoke: (command: string, args?: unknown) => {
    sent.push({ command, args });
    if (command === "search_sales") return history();
    if (command === "get_users") return Promise.resolve([MANAGER]);
    return Promise.resolve(null);
  },
  log: (_level: number, message: string) => {
    logged.push(message);
    return Promise.resolve();
  },
};

afterEach(() => {
  cleanup();
  sent.length = 0;
  logged.length = 0;
});

/** The screen's first draw: how many rows it held when it appeared in the page. */
function watchFirstDraw() {
  const seen: { rows: number }[] = [];
  const observer = new MutationObserver(() => {
    const screenNode = document.querySelector('[data-testid="sales-history-screen"]');
    if (screenNode === null || seen.length > 0) return;
    seen.push({ rows: screenNode.querySelectorAll('[data-testid="sale-row"]').length });
  });
  observer.observe(document.body, { childList: true, subtree: true });
  return {
    first: async () => {
      await waitFor(() => expect(seen).toHaveLength(1), { timeout: 10_000 });
      observer.disconnect();
      return seen[0];
    },
  };
}

async function mount(path: string) {
  return mountAppAs(MANAGER, path);
}

const searches = () => sent.filter((s) => s.command === "search_sales").map((s) => s.args);

describe("the sale history", () => {
  it("is drawn with today's first page, asked for once, and asks again on every visit", async () => {
    history = () => Promise.resolve({ items: [wire(1), wire(2)], nextCursor: null });
    const draw = watchFirstDraw();
    const router = await mount("/sales");
    expect(await draw.first()).toEqual({ rows: 2 });
    const today = localDayText(new Date());
    expect(searches()).toEqual([
      {
        filter: { query: null, dateFrom: dayStart(today), dateTo: dayEnd(today), cashier: null, customer: null },
        cursor: null,
        limit: 20,
      },
    ]);

    // A receipt made meanwhile is there on the next visit, from its first draw.
    await act(() => router.navigate({ to: "/" }));
    history = () => Promise.resolve({ items: [wire(3), wire(1), wire(2)], nextCursor: null });
    const again = watchFirstDraw();
    await act(() => router.navigate({ to: "/sales" }));
    expect(await again.first()).toEqual({ rows: 3 });
    expect(screen.getAllByTestId("sale-link").map((a) => a.textContent)).toEqual(["S-P1-2026-0003", "S-P1-2026-0001", "S-P1-2026-0002"]);
    expect(searches()).toHaveLength(2);
  });

  it("is not searched when only preloaded (the tile hovered), and the click after draws the rows of the click", async () => {
    history = () => Promise.resolve({ items: [wire(1)], nextCursor: null });
    const router = await mount("/");
    await act(() => router.preloadRoute({ to: "/sales" }));
    expect(searches()).toEqual([]);
    history = () => Promise.resolve({ items: [wire(2), wire(1)], nextCursor: null });
    const draw = watchFirstDraw();
    await act(() => router.navigate({ to: "/sales" }));
    expect(await draw.first()).toEqual({ rows: 2 });
    expect(searches()).toHaveLength(1);
  });

  it("draws its rows before it builds the filter controls, holding their places, and builds them after", async () => {
    history = () => Promise.resolve({ items: [wire(1), wire(2)], nextCursor: null });
    let first: { rows: number; search: boolean; places: number } | null = null;
    const observer = new MutationObserver(() => {
      const screenNode = document.querySelector('[data-testid="sales-history-screen"]');
      if (screenNode === null || first !== null) return;
      const grid = screenNode.querySelector(".mantine-SimpleGrid-root");
      first = {
        rows: screenNode.querySelectorAll('[data-testid="sale-row"]').length,
        search: screenNode.querySelector('[data-testid="sales-search"]') !== null,
        places: grid?.childElementCount ?? 0,
      };
    });
    observer.observe(document.body, { childList: true, subtree: true });
    await mount("/sales");
    await waitFor(() => expect(first).not.toBeNull(), { timeout: 10_000 });
    observer.disconnect();
    expect(first).toEqual({ rows: 2, search: false, places: 3 });
    await screen.findByTestId("sales-search");
    expect(screen.getByTestId("sales-cashier")).toBeTruthy();
  });

  it("whose first page was refused logs it once and shows the empty list", async () => {
    history = () => Promise.reject("database is locked");
    await mount("/sales");
    expect(await screen.findByText("Žádné účtenky neodpovídají hledání.", {}, { timeout: 10_000 })).toBeTruthy();
    expect(logged.filter((l) => l.startsWith("Unexpected error searching sales: database is locked"))).toHaveLength(1);
    expect(searches()).toHaveLength(1);
  });
});

describe("a history row", () => {
  // The row as the kit's components draw it.
  function KitRow({ sale: s, activeShift }: { sale: HistoryRow; activeShift: boolean }) {
    const fmt = makeFormatter("cs-CZ");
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
          <Badge color={activeShift ? "green" : "gray"} variant={activeShift ? "outline" : "light"} data-active={activeShift} data-testid="sale-closure">
            {s.closure.name}
          </Badge>
        </Table.Td>
        <Table.Td ta="center">{fmt.decimal(s.totalItems)}</Table.Td>
        <Table.Td ta="right" fw={700} className={tables.nowrap}>
          {fmt.money(s.totalAmount)}
        </Table.Td>
      </Table.Tr>
    );
  }

  async function markup(body: React.ReactNode) {
    const theme = appTheme(1);
    const root = createRootRoute({
      component: () => (
        <MantineProvider theme={theme}>
          <Table striped>
            <Table.Tbody>{body}</Table.Tbody>
          </Table>
        </MantineProvider>
      ),
    });
    const router = createRouter({ routeTree: root, history: createMemoryHistory({ initialEntries: ["/"] }) });
    const view = render(<RouterProvider router={router} />);
    const table = await view.findByRole("table");
    const html = table.outerHTML;
    view.unmount();
    return html;
  }

  it.each([
    { what: "a sale of the open shift", s: sale(1), activeShift: true },
    { what: "a refund of an earlier shift", s: sale(2, "REFUND", "0190b2c4-7d1e-7a3b-9c4d-000000000004"), activeShift: false },
  ])("of $what is the kit's row, element for element", async ({ s, activeShift }) => {
    const fmt = makeFormatter("cs-CZ");
    const looks = rowLooks(mergeMantineTheme(DEFAULT_THEME, appTheme(1)));
    const kit = await markup(<KitRow sale={s} activeShift={activeShift} />);
    const plain = await markup(<SaleRow sale={s} activeShift={activeShift} fmt={fmt} looks={looks} />);
    expect(plain).toContain('data-testid="sale-type"');
    expect(plain).toBe(kit);
  });
});
