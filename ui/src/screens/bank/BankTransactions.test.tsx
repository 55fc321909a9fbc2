// @vitest-environment happy-dom
// The bank movement list in the shell with a stand-in bridge: how matches and amounts are drawn,
// and a row that takes the ignore mark changing in place.
import { QueryClientProvider } from "@tanstack/react-query";
import { RouterProvider, createMemoryHistory } from "@tanstack/react-router";
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { makeQueryClient } from "../../shell/queryClient";
import { provideKitDom } from "../../testing/kitDom";

// The shell's modules are loaded once, before the tests: on a machine busy with builds that
// alone may take longer than a test is given.
beforeAll(async () => {
  provideKitDom();
  await import("../../router");
}, 120_000);

const SALE_A = "0193a1b2-0000-7000-8000-0000000000a1";
const SALE_B = "0193a1b2-0000-7000-8000-0000000000b2";
const PAY = "0193a1b2-0000-7000-8000-0000000000c3";

const movement = (over: Record<string, unknown>) => ({
  id: "m",
  date: "2025-06-03",
  amount: 10000,
  currency: "CZK",
  vs: null,
  ks: null,
  ss: null,
  senderAccount: null,
  messageForRecipient: null,
  matchedAmount: 0,
  matchStatus: "UNMATCHED",
  matches: [],
  account: null,
  isOwnAccount: true,
  reverses: null,
  reversedBy: null,
  ...over,
});

const PAGE = {
  items: [
    movement({
      id: "two",
      vs: "2025060201",
      matchedAmount: 10000,
      matchStatus: "MATCHED",
      matches: [
        { paymentId: PAY, saleId: SALE_A, saleSequenceNumber: "S-P1-2025-0001", amount: 6000, paymentStatus: "MATCHED" },
        { paymentId: PAY, saleId: SALE_B, saleSequenceNumber: "S-P1-2025-0002", amount: 4000, paymentStatus: "MATCHED" },
      ],
    }),
    movement({
      id: "loose",
      amount: 4890,
      matchedAmount: 4890,
      matchStatus: "IGNORED",
      matches: [{ paymentId: PAY, saleId: null, saleSequenceNumber: null, amount: 4890, paymentStatus: "MATCHED" }],
    }),
    movement({ id: "out", amount: -9900, senderAccount: "2900123456/2010", messageForRecipient: "Nájem" }),
    // One number on two accounts: the shop's paid a QR payment in part, the other is no business
    // of the shop's matching.
    movement({
      id: "2001",
      account: "2900123456",
      amount: 20000,
      matchedAmount: 20000,
      matchStatus: "MATCHED",
      matches: [{ paymentId: PAY, saleId: SALE_A, saleSequenceNumber: "S-P1-2025-0003", amount: 20000, paymentStatus: "PARTIALLY_MATCHED" }],
    }),
    movement({ id: "2001", account: "19000111", isOwnAccount: false, amount: 99900, vs: "77" }),
  ],
  nextCursor: null,
};

const sent: { command: string; args: unknown }[] = [];
let ignoreAnswer: () => Promise<unknown> = () => Promise.resolve(null);
(window as unknown as { __TALMENO__: unknown }).__TALMENO__ = {
  invoke: (command: string, args?: unknown) => {
    sent.push({ command, args });
    if (command === "search_bank_transactions") return Promise.resolve(structuredClone(PAGE));
    if (command === "set_bank_transaction_ignored") return ignoreAnswer();
    return Promise.resolve(null);
  },
  log: () => Promise.resolve(),
};

afterEach(() => {
  cleanup();
  sent.length = 0;
  ignoreAnswer = () => Promise.resolve(null);
});

async function mountList() {
  const { useAuthStore } = await import("../../stores/auth");
  useAuthStore.setState({
    user: { id: "0190b2c4-7d1e-7a3b-9c4d-5e6f7a8b9c0d" as never, name: "Jana", role: "MANAGER", isArchived: false },
    isAuthenticated: true,
  });
  const { useSetupStatusStore } = await import("../../stores/setupStatus");
  useSetupStatusStore.setState({ status: { hasManager: true, isReady: true }, error: null });
  const { makeRouter } = await import("../../router");
  const queryClient = makeQueryClient();
  queryClient.setDefaultOptions({ queries: { retry: false } });
  const router = makeRouter(queryClient);
  await act(async () => {
    render(
      <QueryClientProvider client={queryClient}>
        <RouterProvider router={router} history={createMemoryHistory({ initialEntries: ["/reports/bank-transactions"] })} />
      </QueryClientProvider>,
    );
  });
  await waitFor(() => expect(screen.getAllByTestId("bank-row")).toHaveLength(5), { timeout: 10_000 });
}

const row = (id: string, account = "") => {
  const found = screen
    .getAllByTestId("bank-row")
    .find((r) => r.getAttribute("data-id") === id && r.getAttribute("data-account") === account);
  if (!found) throw new Error(`no row ${id}`);
  return found;
};
const searches = () => sent.filter((s) => s.command === "search_bank_transactions");

describe("bank movement list", () => {
  it("shows every match of a movement, its amounts when there are several, and signs the amount", async () => {
    await mountList();
    const two = within(row("two"));
    expect(two.getAllByTestId("bank-match-sale").map((a) => [a.textContent, a.getAttribute("href")])).toEqual([
      ["#S-P1-2025-0001", `/sales/${SALE_A}`],
      ["#S-P1-2025-0002", `/sales/${SALE_B}`],
    ]);
    expect(two.getAllByTestId("bank-match-amount").map((a) => a.textContent?.replace(/\s/g, " "))).toEqual([
      "60,00 Kč",
      "40,00 Kč",
    ]);
    const loose = within(row("loose"));
    expect(loose.getByTestId("bank-match").textContent).toBe("Platba");
    expect(loose.queryByTestId("bank-match-amount")).toBeNull();
    expect(within(row("out")).getByTestId("bank-amount").getAttribute("data-sign")).toBe("negative");
    expect(within(row("two")).getByTestId("bank-amount").getAttribute("data-sign")).toBe("positive");
    expect(within(row("out")).getByTestId("bank-amount").getAttribute("style")).toContain("--mantine-color-red");
    expect(within(row("out")).getByText("2900123456/2010")).toBeTruthy();
    expect(within(row("two")).queryByRole("button")).toBeNull();
    // An outgoing movement can be set aside but is not offered for matching.
    expect(within(row("out")).getByTestId("bank-ignore")).toBeTruthy();
    expect(within(row("out")).queryByTestId("bank-match-manual")).toBeNull();
  });

  it("names another account's movement and offers it no matching; a payment paid in part says so", async () => {
    await mountList();
    const other = within(row("2001", "19000111"));
    expect(other.getByTestId("bank-status").textContent).toBe("Jiný účet");
    expect(other.getByTestId("bank-account").textContent).toBe("účet 19000111");
    expect(other.queryByTestId("bank-match-manual")).toBeNull();
    const own = within(row("2001", "2900123456"));
    expect(own.getByTestId("bank-status").textContent).toBe("Částečně spárováno");
    expect(own.queryByTestId("bank-account")).toBeNull();
    expect(within(row("two")).getByTestId("bank-status").textContent).toBe("Spárováno");
    expect(within(row("out")).queryByTestId("bank-account")).toBeNull();

    // The ignore mark goes to the movement of that account alone.
    await act(async () => {
      fireEvent.click(other.getByTestId("bank-ignore"));
    });
    await waitFor(() => expect(within(row("2001", "19000111")).getByTestId("bank-status").textContent).toBe("Ignorováno"));
    expect(within(row("2001", "2900123456")).getByTestId("bank-status").textContent).toBe("Částečně spárováno");
    expect(sent.filter((s) => s.command === "set_bank_transaction_ignored").map((s) => s.args)).toEqual([
      { id: "2001", account: "19000111", isIgnored: true },
    ]);
  });

  it("changes the row in place when a movement is ignored or taken back, without a new search", async () => {
    await mountList();
    expect(searches()).toHaveLength(1);
    await act(async () => {
      fireEvent.click(within(row("out")).getByTestId("bank-ignore"));
    });
    await waitFor(() => expect(within(row("out")).getByTestId("bank-status").textContent).toBe("Ignorováno"));
    expect(within(row("out")).getByTestId("bank-restore")).toBeTruthy();
    await act(async () => {
      fireEvent.click(within(row("loose")).getByTestId("bank-restore"));
    });
    await waitFor(() => expect(within(row("loose")).getByTestId("bank-status").textContent).toBe("Spárováno"));
    expect(sent.filter((s) => s.command === "set_bank_transaction_ignored").map((s) => s.args)).toEqual([
      { id: "out", account: "", isIgnored: true },
      { id: "loose", account: "", isIgnored: false },
    ]);
    expect(searches()).toHaveLength(1);

    // A refused change leaves the row as it was.
    ignoreAnswer = () => Promise.reject("database is locked");
    await act(async () => {
      fireEvent.click(within(row("out")).getByTestId("bank-restore"));
    });
    await act(async () => {
      await new Promise((r) => setTimeout(r, 0));
    });
    expect(within(row("out")).getByTestId("bank-status").textContent).toBe("Ignorováno");
    // ... and says so where the person pressed, in Czech.
    expect(screen.getByTestId("bank-ignore-failure").textContent).toContain(
      "Pohyb se nepodařilo obnovit mezi nespárované: database is locked",
    );

    // Taken back, the outgoing movement is unmatched again, never settled by its zero matches;
    // the refusal goes once a change succeeds.
    ignoreAnswer = () => Promise.resolve(null);
    await act(async () => {
      fireEvent.click(within(row("out")).getByTestId("bank-restore"));
    });
    await waitFor(() => expect(within(row("out")).getByTestId("bank-status").textContent).toBe("Ke spárování"));
    expect(screen.queryByTestId("bank-ignore-failure")).toBeNull();
    expect(within(row("out")).queryByTestId("bank-match-manual")).toBeNull();
  });

  it("asks for the month back through today at once when opened", async () => {
    await mountList();
    const [first] = searches();
    const { dayRangeFilter } = await import("../../components/dayRange");
    const { defaultMovementRange } = await import("./bankRules");
    expect(first?.args).toEqual({
      query: { query: null, status: null, ...dayRangeFilter(defaultMovementRange(new Date())) },
      cursor: null,
      limit: 20,
    });
  });
});
