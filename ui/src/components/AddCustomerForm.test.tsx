// @vitest-environment happy-dom
// The new-customer form against a stand-in bridge: what reaches add_customer, the form locked
// while the call runs, and the back end's refusal in the form's alert.
import { MantineProvider } from "@mantine/core";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { AddCustomerForm } from "./AddCustomerForm";
import { provideKitDom } from "../testing/kitDom";

beforeAll(provideKitDom);

const ARCHIVED_DEFAULT = "0193a1b2-0000-7000-8000-0000000000a1";
const LIVE = "0193a1b2-0000-7000-8000-0000000000a2";
const CUSTOMER = "0193a1b2-0000-7000-8000-0000000000c1";
const doc = (id: string, name: string, isDefault: boolean, isArchived: boolean) => ({
  id,
  name,
  retentionDays: 365,
  isDefault,
  isArchived,
  createdAt: "2026-01-01T00:00:00Z",
});

let documents: unknown[] = [];
let addCustomer: (args: unknown) => Promise<unknown> = () => Promise.reject("not set");
const sent: { command: string; args: unknown }[] = [];
(window as unknown as { __TALMENO__: unknown }).__TALMENO__ = {
  invoke: (command: string, args?: unknown) => {
    if (command === "get_legal_documents") return Promise.resolve(documents);
    sent.push({ command, args });
    if (command === "add_customer") return addCustomer(args);
    return Promise.reject(`unexpected ${command}`);
  },
  log: () => Promise.resolve(),
};

afterEach(() => {
  cleanup();
  sent.length = 0;
});

function Providers({ children }: { children: ReactNode }) {
  const queryClient = new QueryClient({ defaultOptions: { queries: { retry: false }, mutations: { retry: false } } });
  return (
    <QueryClientProvider client={queryClient}>
      <MantineProvider>{children}</MantineProvider>
    </QueryClientProvider>
  );
}

async function mount() {
  const onSuccess = vi.fn();
  const onCancel = vi.fn();
  render(<AddCustomerForm onSuccess={onSuccess} onCancel={onCancel} />, { wrapper: Providers });
  await screen.findByTestId("add-customer-form");
  return { onSuccess, onCancel };
}

async function type(testId: string, value: string) {
  await act(async () => {
    fireEvent.change(screen.getByTestId(testId), { target: { value } });
  });
}

async function submit() {
  await act(async () => {
    fireEvent.submit(screen.getByTestId("add-customer-form"));
  });
  await act(async () => {
    await new Promise((r) => setTimeout(r, 0));
  });
}

const button = (testId: string) => screen.getByTestId(testId) as HTMLButtonElement;

describe("AddCustomerForm", () => {
  it("sends empty texts as null with the live document's id, locked while the call runs", async () => {
    documents = [doc(ARCHIVED_DEFAULT, "Starý souhlas", true, true), doc(LIVE, "GDPR 2026", false, false)];
    let settle: (value: unknown) => void = () => {};
    addCustomer = () => new Promise((resolve) => (settle = resolve));
    const { onSuccess } = await mount();

    expect(screen.getByText("Souhlasím se zpracováním osobních údajů (GDPR 2026)")).toBeTruthy();
    await type("customer-family-name", " Nováková ");
    await act(async () => {
      fireEvent.click(screen.getByTestId("customer-consent"));
    });
    await submit();

    expect(sent).toEqual([
      {
        command: "add_customer",
        args: { data: { givenName: null, familyName: " Nováková ", email: null, phone: null, legalDocumentId: LIVE } },
      },
    ]);
    expect(button("add-customer-submit").disabled).toBe(true);
    expect(button("add-customer-cancel").disabled).toBe(true);

    await act(async () => {
      settle({ id: CUSTOMER, givenName: null, familyName: " Nováková ", email: null, phone: null, isArchived: false, creditBalance: 0 });
    });
    expect(onSuccess).toHaveBeenCalledWith(CUSTOMER);
  });

  it("shows the back end's text and lets the operator try again", async () => {
    documents = [doc(LIVE, "GDPR", true, false)];
    let refuse: (reason: unknown) => void = () => {};
    addCustomer = () => new Promise((_, reject) => (refuse = reject));
    const { onSuccess } = await mount();
    await type("customer-given-name", "Jan");
    await type("customer-family-name", "Novák");
    await type("customer-email", "jan@email.cz");
    await act(async () => {
      fireEvent.click(screen.getByTestId("customer-consent"));
    });
    await submit();
    expect(sent[0]?.args).toEqual({
      data: { givenName: "Jan", familyName: "Novák", email: "jan@email.cz", phone: null, legalDocumentId: LIVE },
    });
    await act(async () => {
      refuse("UNIQUE constraint failed: customers.email");
    });
    expect(screen.getByTestId("add-customer-alert").textContent).toBe("UNIQUE constraint failed: customers.email");
    expect(button("add-customer-submit").disabled).toBe(false);
    expect(button("add-customer-cancel").disabled).toBe(false);
    expect(onSuccess).not.toHaveBeenCalled();
  });

  it("refuses bad input field by field and sends nothing", async () => {
    documents = [doc(LIVE, "GDPR", true, false)];
    await mount();
    await type("customer-family-name", "   ");
    await type("customer-email", "abc");
    await submit();
    expect(screen.getByText("Příjmení je povinné")).toBeTruthy();
    expect(screen.getByText("Neplatný formát e-mailu")).toBeTruthy();
    expect(screen.getByText("Musíte souhlasit se zpracováním údajů")).toBeTruthy();
    expect(sent).toEqual([]);
  });

  it("without a live document offers no consent and refuses to send", async () => {
    documents = [doc(ARCHIVED_DEFAULT, "Starý souhlas", true, true)];
    await mount();
    expect(screen.queryByTestId("customer-consent")).toBeNull();
    await type("customer-family-name", "Novák");
    await submit();
    expect(screen.getByTestId("add-customer-alert").textContent).toBe("Nebyl nalezen žádný právní dokument pro souhlas.");
    expect(sent).toEqual([]);
  });

  it("hands the cancel on", async () => {
    documents = [doc(LIVE, "GDPR", true, false)];
    const { onCancel } = await mount();
    await act(async () => {
      fireEvent.click(screen.getByTestId("add-customer-cancel"));
    });
    expect(onCancel).toHaveBeenCalledOnce();
  });
});
