// @vitest-environment happy-dom
// The login tiles of the first screen: the same markup as the kit's login screen, drawn only when the
// login screen is what comes, and handed over to it with the user chosen on them.
import { MantineProvider } from "@mantine/core";
import { cleanup, screen, waitFor } from "@testing-library/react";
import { renderToStaticMarkup } from "react-dom/server";
import { afterEach, beforeAll, describe, expect, it } from "vitest";
import type { User } from "../commands/users";
import { LoginFrame, UserTiles } from "../routes/login";
import { provideKitDom } from "../testing/kitDom";
import { mountAppAt } from "../testing/mountApp";
import { FIRST_SCREEN_ID, loginTiles, showFirstScreen, takeFirstScreen, themeVariables, type TileUser } from "./firstScreen";
import { appTheme, readableVariables } from "./theme";

beforeAll(provideKitDom);

type Answer = (command: string) => Promise<unknown>;
let answer: Answer = () => Promise.reject("not set");
const calls: string[] = [];
(window as unknown as { __TALMENO__: unknown }).__TALMENO__ = {
  invoke: (command: string) => {
    calls.push(command);
    return answer(command);
  },
  log: () => Promise.resolve(),
};

const JANA: TileUser = { id: "0190b2c4-7d1e-7a3b-9c4d-5e6f7a8b9c01", name: "Jana Nováková", role: "MANAGER", isArchived: false };
const PETR: TileUser = { id: "0190b2c4-7d1e-7a3b-9c4d-5e6f7a8b9c02", name: "Petr", role: "CASHIER", isArchived: false };
const ODE: TileUser = { id: "0190b2c4-7d1e-7a3b-9c4d-5e6f7a8b9c03", name: "Ota Dvořák", role: "CASHIER", isArchived: true };
const ODD: TileUser = {
  id: "0190b2c4-7d1e-7a3b-9c4d-5e6f7a8b9c04",
  name: ' <b>"Šárka" & \'spol\'</b>  ',
  role: "CASHIER",
  isArchived: false,
};

const shop = (users: unknown): Answer => (command) => {
  if (command === "get_setup_status") return Promise.resolve({ hasManager: true, isReady: true });
  if (command === "get_users") return Promise.resolve(users);
  return Promise.resolve(null);
};

afterEach(() => {
  cleanup();
  takeFirstScreen(document);
  document.documentElement.removeAttribute("data-mantine-color-scheme");
  window.history.replaceState(null, "", "/");
  sessionStorage.clear();
  localStorage.clear();
  calls.length = 0;
});

// Both markups read back by the same document, so that only what they hold is compared, not
// how each writer escapes it.
function normalised(html: string): string {
  const box = document.createElement("div");
  box.innerHTML = html;
  box.querySelectorAll("style").forEach((s) => s.remove());
  return box.innerHTML;
}

describe("the first screen's tiles", () => {
  it.each([
    { what: "a manager and a cashier", users: [JANA, PETR] },
    { what: "an archived user left out", users: [ODE, JANA, PETR] },
    { what: "a name with markup, quotes and spaces around", users: [ODD, JANA] },
  ])("are the kit's login tiles: $what", ({ users }) => {
    const kit = renderToStaticMarkup(
      <MantineProvider theme={appTheme(1)}>
        <LoginFrame>
          <UserTiles users={users as unknown as User[]} onChoose={() => {}} />
        </LoginFrame>
      </MantineProvider>,
    );
    expect(normalised(loginTiles(document, users, () => {}).outerHTML)).toBe(normalised(kit));
  });

  it.each([1, 1.2, 0.85, 1.5])("set the theme's root variables as the kit's provider does at scale %s", (scale) => {
    const kit = renderToStaticMarkup(
      <MantineProvider theme={appTheme(scale)} cssVariablesResolver={readableVariables}>
        {null}
      </MantineProvider>,
    );
    const rootStyle = /<style data-mantine-styles="true">([^<]*)<\/style>/.exec(kit)?.[1];
    expect(rootStyle?.trim()).toBe(themeVariables(scale));
  });

  it("are drawn at the start, in the stored colour scheme and scale, and taken down with the chosen user", async () => {
    answer = shop([JANA, PETR]);
    localStorage.setItem("mantine-color-scheme-value", "dark");
    localStorage.setItem("pos-ui-settings", JSON.stringify({ state: { scale: 1.2 }, version: 0 }));
    expect(await showFirstScreen(document)).toBe(true);
    expect(calls).toEqual(["get_setup_status", "get_users"]);
    expect(window.location.pathname).toBe("/login");
    expect(document.documentElement.getAttribute("data-mantine-color-scheme")).toBe("dark");
    expect(document.head.textContent).toContain("--mantine-scale: 1.2;");
    const tiles = document.querySelectorAll<HTMLButtonElement>(`#${FIRST_SCREEN_ID} [data-testid="user-card"]`);
    expect([...tiles].map((t) => t.textContent)).toEqual(["JNJana NovákováManažer", "PPetrPokladní"]);

    tiles[1]?.click();
    expect(takeFirstScreen(document)).toBe(PETR.id);
    expect(document.getElementById(FIRST_SCREEN_ID)).toBeNull();
    expect(document.head.textContent).not.toContain("--mantine-scale");
    // Taken once.
    expect(takeFirstScreen(document)).toBeNull();
  });

  it.each([
    { what: "another screen's address", path: "/register", answer: shop([JANA]), asked: [] },
    { what: "a user signed in in this window", path: "/", signedIn: true, answer: shop([JANA]), asked: [] },
    {
      what: "a shop not yet set up",
      path: "/",
      answer: (() => Promise.resolve({ hasManager: false, isReady: false })) as Answer,
      asked: ["get_setup_status", "get_users"],
    },
    {
      what: "a status that cannot be read",
      path: "/",
      answer: (() => Promise.reject("database is locked")) as Answer,
      asked: ["get_setup_status", "get_users"],
    },
    {
      what: "users that cannot be read",
      path: "/login",
      answer: ((c) => (c === "get_users" ? Promise.reject("database is locked") : shop([])(c))) as Answer,
      asked: ["get_setup_status", "get_users"],
    },
    {
      what: "a bridge that fails the users' call",
      path: "/",
      answer: ((c) => (c === "get_users" ? Promise.reject(new Error("malformed bridge answer")) : shop([])(c))) as Answer,
      asked: ["get_setup_status", "get_users"],
    },
    { what: "a user of an unknown role", path: "/", answer: shop([{ ...JANA, role: "OWNER" }]), asked: ["get_setup_status", "get_users"] },
    { what: "a user without a name", path: "/", answer: shop([{ id: JANA.id, role: "MANAGER" }]), asked: ["get_setup_status", "get_users"] },
    { what: "an answer that is not a list", path: "/", answer: shop({ users: [JANA] }), asked: ["get_setup_status", "get_users"] },
  ])("are left to the application for $what", async ({ path, signedIn, answer: given, asked }) => {
    window.history.replaceState(null, "", path);
    if (signedIn) sessionStorage.setItem("auth-storage", JSON.stringify({ state: { user: JANA, isAuthenticated: true }, version: 0 }));
    answer = given;
    expect(await showFirstScreen(document)).toBe(false);
    expect(document.getElementById(FIRST_SCREEN_ID)).toBeNull();
    expect(calls).toEqual(asked);
  });
});

describe("the application after the first screen", () => {
  it("asks the PIN of the user chosen on the first screen's tiles", async () => {
    answer = shop([JANA, PETR]);
    expect(await showFirstScreen(document)).toBe(true);
    document.querySelectorAll<HTMLButtonElement>(`#${FIRST_SCREEN_ID} [data-testid="user-card"]`)[0]?.click();
    await mountAppAt("/");
    expect(await screen.findByTestId("pin-input")).toBeTruthy();
    expect(screen.getByText("Jana Nováková").tagName).toBe("B");
    expect(document.getElementById(FIRST_SCREEN_ID)).toBeNull();
  });

  it("shows its own tiles in place of the first screen's when none was chosen", async () => {
    answer = shop([JANA, PETR]);
    expect(await showFirstScreen(document)).toBe(true);
    await mountAppAt("/login");
    expect(await screen.findAllByTestId("user-card")).toHaveLength(2);
    expect(document.getElementById(FIRST_SCREEN_ID)).toBeNull();
  });

  it("takes the tiles down when the login screen's users cannot be read after all", async () => {
    answer = shop([JANA]);
    expect(await showFirstScreen(document)).toBe(true);
    answer = (command) => (command === "get_users" ? Promise.reject("database is locked") : shop([JANA])(command));
    const router = await mountAppAt("/login");
    await waitFor(() => expect(router.state.matches.some((m) => m.status === "error")).toBe(true), { timeout: 15_000 });
    await waitFor(() => expect(document.getElementById(FIRST_SCREEN_ID)).toBeNull());
    // In its place a Czech error view, with a way to load the page again.
    const view = await screen.findByTestId("route-error");
    expect(view.textContent).toContain("Stránku se nepodařilo načíst");
    expect(view.textContent).toContain("Načíst znovu");
  });

  it("takes the tiles down when the setup status cannot be read after all", async () => {
    answer = shop([JANA]);
    expect(await showFirstScreen(document)).toBe(true);
    answer = (command) => (command === "get_setup_status" ? Promise.reject("database is locked") : shop([JANA])(command));
    const { useSetupStatusStore } = await import("../stores/setupStatus");
    useSetupStatusStore.setState({ status: null, error: null });
    await mountAppAt("/login");
    expect(await screen.findByText("Nepodařilo se ověřit stav inicializace aplikace ze serveru.")).toBeTruthy();
    expect(document.getElementById(FIRST_SCREEN_ID)).toBeNull();
  });

  it("takes the tiles down when it draws another first screen", async () => {
    answer = shop([JANA]);
    expect(await showFirstScreen(document)).toBe(true);
    // The shop's status changed in between: the application draws the wizard.
    answer = (command) =>
      command === "get_setup_status" ? Promise.resolve({ hasManager: false, isReady: false }) : Promise.resolve([]);
    const { useSetupStatusStore } = await import("../stores/setupStatus");
    useSetupStatusStore.setState({ status: null, error: null });
    const router = await mountAppAt("/");
    await waitFor(() => expect(router.state.location.pathname).toBe("/onboarding"), { timeout: 15_000 });
    await waitFor(() => expect(document.getElementById(FIRST_SCREEN_ID)).toBeNull());
  });
});
