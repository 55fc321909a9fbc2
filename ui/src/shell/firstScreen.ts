// The login tiles, drawn by the page's main module before the application's modules are run.
//
// At start-up the window shows the login screen. The application (React, the kit, the router,
// the schemas) takes a few hundred milliseconds to load and run before it can draw it, so the
// main module draws the tiles itself from the two answers they need, as the markup the kit
// makes of the login screen's tiles (a test holds the two to each other), over the page. The
// login screen takes them down in the same task in which its own tiles enter the document, and
// a user chosen on them in the meantime is the one it asks the PIN of.
//
// Nothing here may import the kit, React or the schemas: that is what the page would wait for.
import { commands } from "../bindings";
import { logStartupStep } from "../commands/logger";
import { storedScale, UI_FONT_FAMILY } from "./display";
import { readableColorVariables } from "./palette";

export const FIRST_SCREEN_ID = "first-screen";
const THEME_ID = "first-screen-theme";
const COLOR_SCHEME_KEY = "mantine-color-scheme-value";
// The window's login state as the auth store keeps it (stores/auth.ts).
export const AUTH_STORAGE_KEY = "auth-storage";

export type TileUser = { id: string; name: string; role: "CASHIER" | "MANAGER"; isArchived: boolean };

/** A user's initials on the tile: the first letters of the first two words of the name. */
export function initials(name: string): string {
  return name
    .split(/\s+/)
    .filter(Boolean)
    .slice(0, 2)
    .map((p) => p[0]?.toUpperCase() ?? "")
    .join("");
}

let tilesShownWritten = false;

/** The start-up's last step, written once per page: by whichever tiles are drawn first. */
export function loginTilesShown(): void {
  if (tilesShownWritten) return;
  tilesShownWritten = true;
  logStartupStep("login tiles shown");
}

/**
 * The theme's variables as the application's kit provider writes them for the page's root (the
 * defaults of the kit's style sheet apply to the rest): the scale when the display settings hold
 * one, the font, the default radius and the page's readable shades.
 */
export function themeVariables(scale: number): string {
  const scaleVariable = scale === 1 ? "" : `--mantine-scale: ${scale};`;
  const colors = readableColorVariables();
  return (
    `:root, :host{${scaleVariable}--mantine-font-family: ${UI_FONT_FAMILY};` +
    `--mantine-font-family-headings: ${UI_FONT_FAMILY};--mantine-radius-default: calc(0.25rem * var(--mantine-scale));${colors.root}}\n\n` +
    `:root[data-mantine-color-scheme="dark"], :host([data-mantine-color-scheme="dark"]){${colors.dark}}\n\n` +
    `:root[data-mantine-color-scheme="light"], :host([data-mantine-color-scheme="light"]){${colors.light}}`
  );
}

/** The colour scheme the kit's provider will set: the stored choice, else the system's. */
function colorScheme(win: Pick<Window, "localStorage" | "matchMedia">): "light" | "dark" {
  try {
    const stored = win.localStorage.getItem(COLOR_SCHEME_KEY);
    if (stored === "light" || stored === "dark") return stored;
    return win.matchMedia("(prefers-color-scheme: dark)").matches ? "dark" : "light";
  } catch {
    return "light";
  }
}

type Child = Node | string;

function element(doc: Document, tag: string, attributes: Record<string, string>, children: Child[] = []): HTMLElement {
  const node = doc.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) node.setAttribute(name, value);
  for (const child of children) node.append(child);
  return node;
}

const TEXT_CLASS = "mantine-focus-auto m_b6d8b162 mantine-Text-root";
const STACK_CLASS = "m_6d731127 mantine-Stack-root";

function tile(doc: Document, user: TileUser, onChoose: (id: string) => void): HTMLElement {
  const manager = user.role === "MANAGER";
  const color = manager ? "red" : "blue";
  const button = element(
    doc,
    "button",
    {
      style:
        "--card-padding:var(--mantine-spacing-md);cursor:pointer;width:calc(10rem * var(--mantine-scale));height:calc(10rem * var(--mantine-scale))",
      class: "m_e615b15f mantine-Card-root m_1b7284a3 mantine-Paper-root",
      "data-with-border": "true",
      "data-orientation": "vertical",
      "data-testid": "user-card",
      type: "button",
    },
    [
      element(
        doc,
        "div",
        { style: "--stack-gap:var(--mantine-spacing-xs);--stack-align:center;--stack-justify:center;height:100%", class: STACK_CLASS },
        [
          element(
            doc,
            "div",
            {
              style: `--avatar-size:var(--avatar-size-lg);--avatar-radius:var(--mantine-radius-xl);--avatar-bg:var(--mantine-color-${color}-light);--avatar-color:var(--mantine-color-${color}-light-color);--avatar-bd:calc(0.0625rem * var(--mantine-scale)) solid transparent`,
              class: "m_f85678b6 mantine-Avatar-root",
              "data-size": "lg",
            },
            [element(doc, "span", { class: "m_104cd71f mantine-Avatar-placeholder" }, [initials(user.name)])],
          ),
          element(doc, "p", { style: "font-weight:500;text-align:center", class: TEXT_CLASS }, [user.name]),
          element(
            doc,
            "p",
            {
              style: "--text-fz:var(--mantine-font-size-sm);--text-lh:var(--mantine-line-height-sm);color:var(--mantine-color-dimmed)",
              class: TEXT_CLASS,
              "data-size": "sm",
            },
            [manager ? "Manažer" : "Pokladní"],
          ),
        ],
      ),
    ],
  );
  button.addEventListener("click", () => onChoose(user.id));
  return button;
}

/** The login screen's column with a tile for each active user, as the kit draws it. */
export function loginTiles(doc: Document, users: readonly TileUser[], onChoose: (id: string) => void): HTMLElement {
  return element(
    doc,
    "div",
    {
      style: "--container-size:var(--container-size-sm);display:flex;flex-direction:column;justify-content:center;min-height:100vh",
      class: "m_7485cace mantine-Container-root",
      "data-size": "sm",
      "data-strategy": "block",
    },
    [
      element(doc, "div", { style: "--stack-gap:var(--mantine-spacing-lg);--stack-align:stretch;--stack-justify:flex-start", class: STACK_CLASS }, [
        element(
          doc,
          "h1",
          {
            style: "--title-fw:var(--mantine-h1-font-weight);--title-lh:var(--mantine-h1-line-height);--title-fz:var(--mantine-h1-font-size);text-align:center",
            class: "m_8a5d1357 mantine-Title-root",
            "data-order": "1",
          },
          ["Talmeno POS"],
        ),
        element(doc, "p", { style: "color:var(--mantine-color-dimmed);text-align:center", class: TEXT_CLASS }, [
          "Vyberte uživatele pro přihlášení",
        ]),
        element(
          doc,
          "div",
          {
            style: "--group-gap:var(--mantine-spacing-md);--group-align:center;--group-justify:center;--group-wrap:wrap",
            class: "m_4081bf90 mantine-Group-root",
            "data-testid": "user-cards",
          },
          users.filter((u) => !u.isArchived).map((u) => tile(doc, u, onChoose)),
        ),
      ]),
    ],
  );
}

// The user chosen on the first screen's tiles, until the login screen takes it.
let chosen: string | null = null;

/** Draws the tiles over the page, in the kit's theme as the application will set it. */
function drawFirstScreen(doc: Document, win: Window, users: readonly TileUser[]): void {
  doc.documentElement.setAttribute("data-mantine-color-scheme", colorScheme(win));
  doc.head.append(element(doc, "style", { id: THEME_ID }, [themeVariables(storedScale(win))]));
  const screen = element(
    doc,
    "div",
    { id: FIRST_SCREEN_ID, style: "position:fixed;inset:0;z-index:10000;overflow:auto;background-color:var(--mantine-color-body)" },
    [
      element(doc, "div", { style: "min-height:100vh" }, [
        loginTiles(doc, users, (id) => {
          chosen = id;
        }),
      ]),
    ],
  );
  doc.body.append(screen);
}

/**
 * Takes the first screen's tiles down, if they are up, and gives the user chosen on them (or
 * null). Called by the login screen as its own tiles enter the document, and by the
 * application when it draws any other screen first.
 */
export function takeFirstScreen(doc: Document): string | null {
  doc.getElementById(FIRST_SCREEN_ID)?.remove();
  doc.getElementById(THEME_ID)?.remove();
  const id = chosen;
  chosen = null;
  return id;
}

export const LOAD_FAILURE_ID = "load-failure";

/**
 * What stands in the window when the application's modules cannot be loaded: a Czech message
 * and a way to load the page again, drawn without the kit (its styles may be what failed), over
 * whatever the first screen left. The tiles go, since they would look as if they worked.
 */
export function showLoadFailure(doc: Document): void {
  takeFirstScreen(doc);
  if (doc.getElementById(LOAD_FAILURE_ID) !== null) return;
  const reload = element(
    doc,
    "button",
    {
      type: "button",
      "data-testid": "load-failure-reload",
      style: "font:inherit;font-weight:600;padding:0.5rem 1.25rem;border:0;border-radius:0.25rem;cursor:pointer;color:#fff;background:#228be6",
    },
    ["Načíst znovu"],
  );
  reload.addEventListener("click", () => doc.defaultView?.location.reload());
  const view = element(
    doc,
    "div",
    {
      id: LOAD_FAILURE_ID,
      role: "alert",
      "data-testid": LOAD_FAILURE_ID,
      style: `position:fixed;inset:0;z-index:10001;display:flex;align-items:center;justify-content:center;font-family:${UI_FONT_FAMILY};color:#212529;background:#fff`,
    },
    [
      element(doc, "div", { style: "max-width:32rem;padding:2rem;text-align:center" }, [
        element(doc, "h1", { style: "font-size:1.75rem;margin:0 0 1rem" }, ["Talmeno POS"]),
        element(doc, "p", { style: "font-size:1.25rem;font-weight:600;margin:0 0 0.5rem;color:#e03131" }, ["Aplikaci se nepodařilo načíst."]),
        element(doc, "p", { style: "margin:0 0 1.5rem" }, [
          "Zkuste ji načíst znovu. Pokud se chyba opakuje, zavřete okno a spusťte pokladnu znovu.",
        ]),
        reload,
      ]),
    ],
  );
  doc.body.append(view);
}

function tileUsers(data: unknown): TileUser[] | null {
  if (!Array.isArray(data)) return null;
  const users: TileUser[] = [];
  for (const raw of data as unknown[]) {
    if (raw === null || typeof raw !== "object") return null;
    const { id, name, role, isArchived } = raw as Record<string, unknown>;
    if (typeof id !== "string" || typeof name !== "string") return null;
    if (role !== "CASHIER" && role !== "MANAGER") return null;
    if (isArchived !== undefined && typeof isArchived !== "boolean") return null;
    users.push({ id, name, role, isArchived: isArchived === true });
  }
  return users;
}

function signedIn(win: Window): boolean {
  try {
    const stored = win.sessionStorage.getItem(AUTH_STORAGE_KEY);
    if (stored === null) return false;
    const state = (JSON.parse(stored) as { state?: { isAuthenticated?: unknown } } | null)?.state;
    return state?.isAuthenticated === true;
  } catch {
    return false;
  }
}

/**
 * Draws the login tiles when the login screen is what the application will show: the page
 * opened at its start, the shop set up, nobody signed in in this window. Anything else (the
 * first-run wizard, an answer that does not read, a failed call) is left to the application,
 * which shows it with its own messages. True when the tiles were drawn.
 */
export async function showFirstScreen(doc: Document): Promise<boolean> {
  const win = doc.defaultView;
  if (win === null) return false;
  const path = win.location.pathname;
  if ((path !== "/" && path !== "/login") || signedIn(win)) return false;
  // Both are asked at once: the users are what the login screen reads anyway, and the first
  // answer waits for the page's style sheet to be read.
  const status = commands.getSetupStatus();
  const listed = commands.getUsers().catch(() => null);
  try {
    const ready = await status;
    if (ready.status !== "ok" || (ready.data as { isReady?: unknown } | null)?.isReady !== true) return false;
    const answer = await listed;
    const users = answer?.status === "ok" ? tileUsers(answer.data) : null;
    if (users === null) return false;
    // The address is the login screen's, where the application would send a page opened at
    // its start, so that it starts there instead of going round.
    if (path !== "/login") win.history.replaceState(win.history.state, "", "/login");
    drawFirstScreen(doc, win, users);
    return true;
  } catch {
    return false;
  }
}
