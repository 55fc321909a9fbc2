// @vitest-environment happy-dom
// Refusals of the back office's reads and actions in the shell with a stand-in bridge: each is
// shown in red where the person acted, in Czech (the lower layers' English put into Czech), and
// goes away once the next action of that place succeeds.
import { act, cleanup, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { loadShell, mountAppAs } from "../testing/mountApp";
import { emptyWireCart } from "../testing/wireCart";

loadShell();

const MANAGER = { id: "0190b2c4-7d1e-7a3b-9c4d-5e6f7a8b9c0d", name: "Jana", role: "MANAGER", isArchived: false };
const SALE_ID = "0193a1b2-0000-7000-8000-0000000000b1";
const SALE = {
  id: SALE_ID,
  sequenceNumber: "PRO-01-2026-0007",
  timestamp: "2026-03-02T09:15:00.000Z",
  totalAmount: 12100,
  transactionType: "SALE",
  parentSale: null,
  cashier: { id: MANAGER.id, name: MANAGER.name },
  closure: { id: "0193a1b2-0000-7000-8000-0000000000c1", name: "UZ-01-2026-0001" },
  customer: null,
  notes: null,
  childSales: [],
  items: [
    {
      itemType: "MANUAL",
      id: "0193a1b2-0000-7000-8000-0000000000d1",
      saleId: SALE_ID,
      name: "Oprava",
      quantity: 1,
      unitPriceGross: 12100,
      taxRate: 21,
    },
  ],
  payments: [
    {
      method: "CASH",
      id: "0193a1b2-0000-7000-8000-0000000000e1",
      amount: 12100,
      allocatedAmount: 12100,
      timestamp: "2026-03-02T09:15:00.000Z",
    },
  ],
  issuedVouchers: [],
};
const SHIFT = {
  id: "0193a1b2-0000-7000-8000-0000000000c2",
  sequenceNumber: "UZ-01-2026-0002",
  status: "OPEN",
  openedAt: "2026-03-03T07:00:00.000Z",
  closedAt: null,
  openedBy: MANAGER.id,
  fiscalPeriodId: "0193a1b2-0000-7000-8000-0000000000f1",
  closedBy: null,
  startingCash: 0,
  actualCash: null,
};
const EMPTY_CART = emptyWireCart("0193a1b2-0000-7000-8000-0000000000a9");
const FOREIGN_KEY = "error returned from database: (code: 787) FOREIGN KEY constraint failed";
const IN_CZECH = "Databáze změnu odmítla; záznam zůstal beze změny.";

const sent: string[] = [];
const logged: string[] = [];
const answers: Record<string, (args: unknown) => Promise<unknown>> = {};
let saved: string | null = null;
(window as unknown as { __TALMENO__: unknown }).__TALMENO__ = {
  invoke: (command: string, args?: unknown) => {
    sent.push(command);
    const answer = answers[command];
    if (answer) return answer(args);
    if (command === "get_users") return Promise.resolve([MANAGER]);
    if (command === "find_sale_detail") return Promise.resolve(SALE);
    if (command === "find_active_closure") return Promise.resolve(SHIFT);
    if (command === "find_cart") return Promise.resolve(EMPTY_CART);
    if (command === "get_bank_settings") return Promise.resolve({ merchantIban: null, fioApiToken: null });
    if (command === "list_audit_logs") return Promise.resolve([]);
    if (command === "verify_audit_log") return Promise.resolve({ is_valid: true, total_records: 0 });
    if (command === "get_hardware_info") return Promise.resolve("hw-1");
    return Promise.resolve(null);
  },
  log: (_level: number, message: string) => {
    logged.push(message);
    return Promise.resolve();
  },
  dialog: {
    open: () => Promise.resolve(null),
    save: () => Promise.resolve(saved),
  },
};

afterEach(() => {
  cleanup();
  sent.length = 0;
  logged.length = 0;
  saved = null;
  for (const k of Object.keys(answers)) delete answers[k];
});

async function mount(path: string) {
  return mountAppAs(MANAGER, path);
}

async function press(testId: string) {
  await act(async () => {
    fireEvent.click(screen.getByTestId(testId));
  });
}

describe("the sale detail", () => {
  it("shows a refused refund start and copy print in Czech until the next of them succeeds", async () => {
    answers.start_refund_mode = () => Promise.reject(FOREIGN_KEY);
    answers.print_receipt = () => Promise.reject("Tiskárna není připojena.");
    await mount(`/sales/${SALE_ID}`);
    await screen.findByTestId("sale-refund", {}, { timeout: 10_000 });

    await press("sale-refund");
    const refused = await screen.findByTestId("sale-refusal");
    expect(refused.textContent).toBe(`Vratku se nepodařilo zahájit${IN_CZECH}`);
    expect(logged.some((l) => l.startsWith(`Unexpected error starting refund mode: ${FOREIGN_KEY}`))).toBe(true);

    await press("sale-copy-print");
    await waitFor(() => expect(screen.getByTestId("sale-refusal").textContent).toBe("Kopii účtenky se nepodařilo vytisknoutTiskárna není připojena."));

    answers.print_receipt = () => Promise.resolve(null);
    await press("sale-copy-print");
    await waitFor(() => expect(screen.queryByTestId("sale-refusal")).toBeNull());
    expect(sent.filter((c) => c === "print_receipt")).toHaveLength(2);
  });

  it("starts the refund in the register once it is accepted", async () => {
    answers.start_refund_mode = () => Promise.reject("Původní doklad nebyl nalezen.");
    const router = await mount(`/sales/${SALE_ID}`);
    await screen.findByTestId("sale-refund", {}, { timeout: 10_000 });
    await press("sale-refund");
    expect((await screen.findByTestId("sale-refusal")).textContent).toContain("Původní doklad nebyl nalezen.");
    answers.start_refund_mode = () => Promise.resolve(null);
    await press("sale-refund");
    await waitFor(() => expect(router.state.location.pathname).toBe("/register"), { timeout: 10_000 });
  });
});

describe("a monthly report that cannot be read", () => {
  it.each([
    { path: "/tax-report", command: "get_tax_report", id: "tax-report", title: "Daňový report se nepodařilo načíst", empty: "V tomto měsíci nebyly zaznamenány žádné prodeje." },
    {
      path: "/discrepancy-report",
      command: "get_discrepancy_report",
      id: "discrepancy",
      title: "Report manka a přebytků se nepodařilo načíst",
      empty: "V tomto měsíci nejsou evidovány žádné uzavřené uzávěrky.",
    },
  ])("$path says so in Czech, never as an empty month", async ({ path, command, id, title, empty }) => {
    answers[command] = () => Promise.reject("Authentication failed");
    await mount(path);
    const failed = await screen.findByTestId(`${id}-failed`, {}, { timeout: 10_000 });
    expect(failed.textContent).toBe(`${title}Přihlášený uživatel nemá k této akci oprávnění.`);
    expect(screen.queryByText(empty)).toBeNull();
    expect(screen.queryByTestId(`${id}-empty`)).toBeNull();
  });

  it("gives way to the rows of the next month that is read", async () => {
    // March: February is a month that may be chosen.
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date(2026, 2, 15, 10));
    try {
      answers.get_tax_report = () => Promise.reject(FOREIGN_KEY);
      await mount("/tax-report");
      expect((await screen.findByTestId("tax-report-failed", {}, { timeout: 10_000 })).textContent).toContain(IN_CZECH);
      answers.get_tax_report = () => Promise.resolve([{ taxRate: 21, grossAmount: 1210000 }]);
      fireEvent.click(screen.getByTestId("month-picker"));
      const february = await screen.findByRole("button", { name: "úno" });
      await act(async () => {
        fireEvent.click(february);
      });
      expect(await screen.findAllByTestId("tax-report-row", {}, { timeout: 10_000 })).toHaveLength(1);
      expect(screen.queryByTestId("tax-report-failed")).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("an audit export", () => {
  it("that fails is shown in red until the next export is written", async () => {
    answers.export_audit_json = () => Promise.reject("Chyba při zápisu JSON auditu na disk: Permission denied");
    answers.export_audit_db = () => Promise.reject(FOREIGN_KEY);
    await mount("/settings/audit");
    await screen.findByTestId("audit-export", {}, { timeout: 10_000 });
    const exportAs = async (item: "audit-export-db" | "audit-export-json") => {
      fireEvent.click(screen.getByTestId("audit-export"));
      const entry = await screen.findByTestId(item);
      await act(async () => {
        fireEvent.click(entry);
      });
    };

    saved = "/home/shop/audit.json";
    await exportAs("audit-export-json");
    expect((await screen.findByTestId("audit-export-refusal")).textContent).toBe(
      "Auditní JSON se nepodařilo exportovatChyba při zápisu JSON auditu na disk: Permission denied",
    );
    expect(logged.some((l) => l.startsWith("Chyba při exportu auditního JSON: Chyba při zápisu JSON auditu na disk: Permission denied"))).toBe(true);

    await exportAs("audit-export-db");
    await waitFor(() => expect(screen.getByTestId("audit-export-refusal").textContent).toBe(`Auditní databázi se nepodařilo exportovat${IN_CZECH}`));

    // A dialog closed without a path changes nothing.
    saved = null;
    await exportAs("audit-export-json");
    expect(screen.getByTestId("audit-export-refusal").textContent).toContain(IN_CZECH);

    saved = "/home/shop/audit.db";
    answers.export_audit_db = () => Promise.resolve(null);
    await exportAs("audit-export-db");
    await waitFor(() => expect(screen.queryByTestId("audit-export-refusal")).toBeNull());
    expect(sent.filter((c) => c.startsWith("export_audit"))).toEqual(["export_audit_json", "export_audit_db", "export_audit_db"]);
  });
});

describe("the audit screen", () => {
  it.each([
    { what: "refused", verify: () => Promise.reject("Authentication failed"), says: "Přihlášený uživatel nemá k této akci oprávnění." },
    { what: "failed", verify: () => Promise.reject(FOREIGN_KEY), says: IN_CZECH },
    { what: "answered with no result", verify: () => Promise.resolve(null), says: "Výsledek ověření auditního řetězce nelze přečíst." },
  ])("a verification that $what is shown as not run, never as a broken chain", async ({ verify, says }) => {
    answers.verify_audit_log = verify;
    answers.get_hardware_info = () => Promise.reject("Authentication failed");
    await mount("/settings/audit");
    const notRun = await screen.findByTestId("audit-verification-not-run", {}, { timeout: 10_000 });
    expect(notRun.textContent).toContain("Ověření integrity neproběhlo");
    expect(notRun.textContent).toContain(says);
    expect(screen.queryByTestId("audit-verification-failed")).toBeNull();
    expect(screen.queryByText(/Porušení integrity/)).toBeNull();
    // The identifier that cannot be read says so in Czech instead of loading for ever.
    expect((await screen.findByTestId("audit-hwid-failed")).textContent).toBe(
      "Identifikátor hardwaru se nepodařilo načíst: Přihlášený uživatel nemá k této akci oprávnění.",
    );
    expect(screen.queryByText("Načítání...")).toBeNull();
  });

  it("a chain walked and found broken is the critical warning; a sound one names its count in Czech", async () => {
    answers.verify_audit_log = () =>
      Promise.resolve({ is_valid: false, total_records: 3, first_corrupted_sequence: 2, error_message: "Nesouhlasí předchozí haš u záznamu č. 2" });
    await mount("/settings/audit");
    const broken = await screen.findByTestId("audit-verification-failed", {}, { timeout: 10_000 });
    expect(broken.textContent).toContain("Kritické varování: Porušení integrity auditního logu!");
    expect(broken.textContent).toContain("Nesouhlasí předchozí haš u záznamu č. 2");
    cleanup();
    answers.verify_audit_log = () => Promise.resolve({ is_valid: true, total_records: 3 });
    await mount("/settings/audit");
    expect((await screen.findByTestId("audit-verification-ok", {}, { timeout: 10_000 })).textContent).toContain(
      "Všechny 3 záznamy v databázi audit.db mají platný kryptografický HMAC podpis",
    );
  });
});
