// @vitest-environment happy-dom
// Refused changes of the back office in the shell with a stand-in bridge: the reason is shown in
// red inside the dialog that made the change, and what was typed stays in the form.
import { act, cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { loadShell, mountAppAs } from "../testing/mountApp";

loadShell();

const MANAGER = { id: "0190b2c4-7d1e-7a3b-9c4d-5e6f7a8b9c0d", name: "Jana", role: "MANAGER", isArchived: false };
const CATEGORY = { id: "0193a1b2-0000-7000-8000-0000000000a1", name: "Káva", color: "red" };
const IN_USE = "Kategorii používají produkty, nelze ji smazat. Nejprve produktům nastavte jinou kategorii.";

const sent: { command: string; args: unknown }[] = [];
const logged: string[] = [];
const answers: Record<string, () => Promise<unknown>> = {};
(window as unknown as { __TALMENO__: unknown }).__TALMENO__ = {
  invoke: (command: string, args?: unknown) => {
    sent.push({ command, args });
    if (command === "get_categories") return Promise.resolve([CATEGORY]);
    if (command === "get_users") return Promise.resolve([MANAGER]);
    return answers[command]?.() ?? Promise.resolve(null);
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
  for (const k of Object.keys(answers)) delete answers[k];
});

async function mount(path: string) {
  await mountAppAs(MANAGER, path);
}

const sentOf = (command: string) => sent.filter((s) => s.command === command);

describe("a refused change", () => {
  it("of a category in use says why in the delete dialog, which stays open", async () => {
    answers.delete_category = () => Promise.reject(IN_USE);
    await mount("/catalog/categories");
    await waitFor(() => expect(screen.getAllByTestId("category-row")).toHaveLength(1), { timeout: 10_000 });
    // The colour reads in Czech.
    expect(screen.getByTestId("category-color-badge").textContent).toBe("červená");
    fireEvent.click(screen.getByTestId("category-delete"));
    const dialog = await screen.findByTestId("category-delete-dialog");
    await act(async () => {
      fireEvent.click(within(dialog).getByTestId("category-delete-confirm"));
    });
    const refusal = await within(dialog).findByTestId("refusal");
    expect(refusal.textContent).toContain(IN_USE);
    expect(refusal.textContent).toContain("Kategorii se nepodařilo smazat");
    expect(screen.getByTestId("category-delete-dialog")).toBeTruthy();
    expect(logged.some((l) => l.startsWith(`Chyba při mazání kategorie: ${IN_USE}`))).toBe(true);
  });

  it("of a new user keeps the form as typed and shows the reason in Czech", async () => {
    answers.add_user = () => Promise.reject("Authentication failed");
    await mount("/users");
    fireEvent.click(await screen.findByTestId("user-new", {}, { timeout: 10_000 }));
    const form = await screen.findByTestId("user-form");
    fireEvent.change(within(form).getByTestId("user-name"), { target: { value: "Petr Malý" } });
    fireEvent.change(within(form).getByTestId("user-pin"), { target: { value: "4321" } });
    await act(async () => {
      fireEvent.submit(form);
    });
    const refusal = await within(form).findByTestId("refusal");
    expect(refusal.textContent).toContain("Přihlášený uživatel nemá k této akci oprávnění.");
    expect(refusal.textContent).not.toContain("Authentication failed");
    expect(sentOf("add_user").map((s) => s.args)).toEqual([{ data: { name: "Petr Malý", role: "CASHIER", pin: "4321" } }]);
    expect((within(form).getByTestId("user-name") as HTMLInputElement).value).toBe("Petr Malý");
    expect((within(form).getByTestId("user-pin") as HTMLInputElement).value).toBe("4321");

    // Sent again and accepted, the dialog closes.
    answers.add_user = () => Promise.resolve({ ...MANAGER, id: "0190b2c4-7d1e-7a3b-9c4d-5e6f7a8b9c0e", name: "Petr Malý", role: "CASHIER" });
    await act(async () => {
      fireEvent.submit(form);
    });
    await waitFor(() => expect(screen.queryByTestId("user-form")).toBeNull());
  });
});
