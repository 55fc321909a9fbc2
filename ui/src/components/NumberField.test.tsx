// @vitest-environment happy-dom
// The number field in the forms that use it, with a stand-in bridge: what was typed stays in the
// field, the form's message shows under it, and a refused value sends nothing.
import { MantineProvider } from "@mantine/core";
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { moneyFromMinorUnits } from "../commands/currency";
import type { LegalDocumentId, ProductId, TaxId } from "../commands/ids";
import { GoodsProductForm } from "../screens/catalog/ProductForms";
import { DocumentForm } from "../screens/settings/LegalDocuments";
import { FormatterProvider, LocaleProvider } from "../shell/LocaleProvider";
import { provideKitDom } from "../testing/kitDom";

beforeAll(provideKitDom);

const TAX = "0193a1b2-0000-7000-8000-000000000001" as TaxId;
const sent: { command: string; args: unknown }[] = [];
(window as unknown as { __TALMENO__: unknown }).__TALMENO__ = {
  invoke: (command: string, args?: unknown) => {
    if (command === "get_taxes") return Promise.resolve([{ id: TAX, name: "Základní", rate: 21 }]);
    if (command === "get_categories") return Promise.resolve([]);
    sent.push({ command, args });
    if (command === "update_legal_document")
      return Promise.resolve({ id: DOC.id, name: "GDPR", retentionDays: 1, isDefault: false, isArchived: false, createdAt: "2026-01-01T00:00:00Z" });
    return Promise.resolve(null);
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
      <LocaleProvider>
        <FormatterProvider>
          <MantineProvider>{children}</MantineProvider>
        </FormatterProvider>
      </LocaleProvider>
    </QueryClientProvider>
  );
}

const GOODS = {
  type: "GOODS" as const,
  id: "0193a1b2-0000-7000-8000-0000000000aa" as ProductId,
  name: "Káva",
  priceGross: moneyFromMinorUnits(1250),
  taxId: TAX,
  categoryId: null,
  priority: null,
  plu: null,
  sku: null,
  ean: null,
  isArchived: false,
};

const DOC = {
  id: "0193a1b2-0000-7000-8000-0000000000bb" as LegalDocumentId,
  name: "GDPR",
  retentionDays: 365,
  isDefault: false,
  isArchived: false,
  createdAt: "2026-01-01T00:00:00Z",
};

// Types into the field, submits, and reports what the field holds, the message under it (the
// field's own error text) and what reached the bridge.
async function submitWith(field: HTMLInputElement, text: string, submit: string) {
  await act(async () => {
    fireEvent.change(field, { target: { value: text } });
  });
  await act(async () => {
    const form = screen.getByText(submit).closest("form");
    if (form === null) throw new Error(`no form around ${submit}`);
    fireEvent.submit(form);
  });
  await act(async () => {
    await new Promise((r) => setTimeout(r, 0));
  });
  const errorId = field.getAttribute("aria-describedby")?.split(" ").find((id) => id.endsWith("-error"));
  const message = errorId ? (document.getElementById(errorId)?.textContent ?? null) : null;
  return { kept: field.value, message, sent: sent.map((s) => s.args) };
}

// The cases every number field meets; each column is what one field shows for them.
const CASES = [
  { typed: "-25", price: "Cena musí být nezáporná", priority: "Priorita musí být nezáporná", days: "Počet dnů musí být nezáporný." },
  { typed: "-3", price: "Cena musí být nezáporná", priority: "Priorita musí být nezáporná", days: "Počet dnů musí být nezáporný." },
  { typed: "2.7", price: 270, priority: "Priorita musí být celé číslo", days: "Zadejte celý počet dnů." },
  { typed: "1.5", price: 150, priority: "Priorita musí být celé číslo", days: "Zadejte celý počet dnů." },
  { typed: "12abc", price: "Cena musí být číslo", priority: "Priorita musí být číslo", days: "Počet dnů musí být číslo." },
  { typed: "abc", price: "Cena musí být číslo", priority: "Priorita musí být číslo", days: "Počet dnů musí být číslo." },
  { typed: "", price: "Cena je povinná", priority: null, days: "Počet dnů musí být nezáporný." },
  { typed: "  ", price: "Cena je povinná", priority: null, days: "Počet dnů musí být nezáporný." },
  { typed: "0", price: 0, priority: 0, days: 0 },
  { typed: "12,5", price: 1250, priority: "Priorita musí být celé číslo", days: "Zadejte celý počet dnů." },
  { typed: "1 234,56", price: 123456, priority: "Priorita musí být celé číslo", days: "Zadejte celý počet dnů." },
] as const;

describe("the goods form's price field", () => {
  it.each(CASES)("keeps $typed and shows $price", async ({ typed, price }) => {
    render(<GoodsProductForm product={GOODS} onSaved={() => {}} />, { wrapper: Providers });
    const field = screen.getByTestId("product-price") as HTMLInputElement;
    // An edited product's price is offered in Czech form.
    expect(field.value).toBe("12,50");
    const got = await submitWith(field, typed, "Uložit");
    expect(got.kept).toBe(typed);
    if (typeof price === "string") {
      expect(got.message).toBe(price);
      expect(got.sent).toEqual([]);
    } else {
      expect(got.message).toBeNull();
      expect(got.sent).toEqual([{ id: GOODS.id, data: expect.objectContaining({ priceGross: price }) }]);
    }
  });
});

describe("the goods form's priority field", () => {
  it.each(CASES)("keeps $typed and shows $priority", async ({ typed, priority }) => {
    render(<GoodsProductForm product={GOODS} onSaved={() => {}} />, { wrapper: Providers });
    const got = await submitWith(screen.getByTestId("product-priority") as HTMLInputElement, typed, "Uložit");
    expect(got.kept).toBe(typed);
    if (typeof priority === "string") {
      expect(got.message).toBe(priority);
      expect(got.sent).toEqual([]);
    } else {
      // An empty priority is none at all.
      expect(got.message).toBeNull();
      expect(got.sent).toEqual([{ id: GOODS.id, data: expect.objectContaining({ priority, priceGross: 1250 }) }]);
    }
  });
});

describe("the legal document's retention field", () => {
  it.each(CASES)("keeps $typed and shows $days", async ({ typed, days }) => {
    render(<DocumentForm doc={DOC} onDone={() => {}} />, { wrapper: Providers });
    const got = await submitWith(screen.getByTestId("legal-document-days") as HTMLInputElement, typed, "Uložit dokument");
    expect(got.kept).toBe(typed);
    if (typeof days === "string") {
      expect(got.message).toBe(days);
      expect(got.sent).toEqual([]);
    } else {
      expect(got.message).toBeNull();
      expect(got.sent).toEqual([{ id: DOC.id, data: { name: "GDPR", retentionDays: days, isDefault: false } }]);
    }
  });
});
