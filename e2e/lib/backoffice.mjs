// Page helpers of the back-office suites: find what is shown, click it once it stands still,
// type, read texts, and set up a shop through the bridge with the commands the first-run wizard
// sends.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { assertAccessibleOnce } from "./axe.mjs";
import { nextFrames, PAGE_URL, sleep, waitFor } from "./harness.mjs";

export const ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf";
export const STEP = 180_000;
// bcrypt checks are slow under the sanitizers; every wait leaves room for a few of them.
export const WAIT = 20_000;

export const CTRL_A_BACKSPACE = "\uE009a\uE000\uE003";

// ---- page helpers ---------------------------------------------------------------------------

// The first shown element matching `css`, optionally with exactly `text` or containing `contains`.
export async function element(app, css, { text, contains, timeoutMs = WAIT } = {}) {
  return waitFor(
    async () => {
      const found = await app.execute(
        `const [css, text, contains] = arguments;
         const norm = (e) => e.textContent.replace(/\\s+/g, " ").trim();
         const shown = [...document.querySelectorAll(css)].filter((e) => e.getClientRects().length > 0);
         return shown.find((e) => (text === null || norm(e) === text) && (contains === null || norm(e).includes(contains))) ?? null;`,
        css,
        text ?? null,
        contains ?? null,
      );
      return found ? found[ELEMENT_KEY] : undefined;
    },
    { timeoutMs, what: `${css} ${text ?? contains ?? ""}`.trim() },
  );
}

// Waits until no transition runs in the page and the element stays where it is, so that a
// click lands on what it aims at (on a loaded machine a modal or dropdown may still be moving).
export async function steady(app, id) {
  let last = null;
  for (let i = 0; i < 30; i++) {
    const state = await app.execute(
      `const r = arguments[0].getBoundingClientRect();
       const moving = document.getAnimations().some((a) => a.playState === "running");
       return moving ? null : [r.x, r.y, r.width, r.height].join(",");`,
      { [ELEMENT_KEY]: id },
    );
    if (state !== null && state === last) return;
    last = state;
    await sleep(100);
  }
}

// Clicks retry while a modal's opening animation still covers the target.
export async function click(app, css, options = {}) {
  await waitFor(
    async () => {
      const id = await element(app, css, { ...options, timeoutMs: 5_000 });
      await steady(app, id);
      await app.cmd("POST", `/element/${id}/click`, {});
      return true;
    },
    { timeoutMs: WAIT, what: `click on ${css} ${options.text ?? options.contains ?? ""}` },
  );
}

// Waits until the topmost modal has finished opening: its backdrop has faded in and stays put.
// Until the opening transition has run, a click on the modal's buttons can be lost.
export async function modalSettled(app) {
  let last = null;
  await waitFor(
    async () => {
      const opacity = await app.execute(
        "const o = [...document.querySelectorAll('.mantine-Modal-overlay')].pop(); return o ? getComputedStyle(o).opacity : null;",
      );
      const settled = opacity !== null && opacity === last && Number(opacity) > 0;
      last = opacity;
      return settled;
    },
    { timeoutMs: WAIT, intervalMs: 100, what: "the modal to finish opening" },
  );
}

// A click on a button of the topmost modal once it has opened.
export async function clickInModal(app, css, options = {}) {
  await modalSettled(app);
  await click(app, css, options);
}

// Clicks `inner` inside the shown element `css` that contains `contains` (a button of one row).
export async function clickIn(app, css, contains, inner) {
  await waitFor(
    async () => {
      const id = await element(app, css, { contains, timeoutMs: 5_000 });
      const found = await app.cmd("POST", `/element/${id}/element`, { using: "css selector", value: inner });
      await app.cmd("POST", `/element/${found[ELEMENT_KEY]}/click`, {});
      return true;
    },
    { timeoutMs: WAIT, what: `click on ${inner} in ${css} with ${contains}` },
  );
}

// Starts watching the shown button `css` for the loading state a request puts it in; gives the
// button, for `loadingSeen`.
export async function watchLoading(app, css, options = {}) {
  const id = await element(app, css, options);
  await app.execute(
    `const b = arguments[0];
     const seen = { started: b.hasAttribute("data-loading") };
     b.__loadingSeen = seen;
     // Any change of the mark counts: a short request may have come and gone before a look.
     new MutationObserver(() => { seen.started = true; })
       .observe(b, { attributes: true, attributeFilter: ["data-loading"] });`,
    { [ELEMENT_KEY]: id },
  );
  return id;
}

// What the button watched by `watchLoading` has shown since: whether a request started, and
// whether one still runs (a button gone with its dialog runs none).
export function loadingSeen(app, id) {
  return app.execute(
    `const b = arguments[0];
     return { started: b.__loadingSeen.started, running: b.isConnected && b.hasAttribute("data-loading") };`,
    { [ELEMENT_KEY]: id },
  );
}

// Clicks the button `css` and waits until the request the click starts has been answered.
export async function clickAndAwaitAnswer(app, css, options = {}) {
  const id = await watchLoading(app, css, options);
  await click(app, css, options);
  await waitFor(
    async () => {
      const seen = await loadingSeen(app, id);
      return seen.started && !seen.running;
    },
    { timeoutMs: WAIT, what: `the request of ${css} to be answered` },
  );
}

// Waits until a file dialog has taken its answer off the queue file `answers` (written with one
// answer just before) and the page has drawn what it made of it. The shell answers a queued
// dialog at once on its main thread, so a call sent after the answer was taken comes back after
// the dialog's reply.
export async function dialogAnswered(app, answers) {
  await waitFor(() => readFileSync(answers, "utf8") === "", { timeoutMs: WAIT, what: "the file dialog to take its answer" });
  await app.invoke("get_setup_status");
  await nextFrames(app);
}

export async function type(app, css, text, { clear = false } = {}) {
  const id = await element(app, css);
  await app.cmd("POST", `/element/${id}/click`, {});
  if (clear) await app.cmd("POST", `/element/${id}/value`, { text: CTRL_A_BACKSPACE });
  await app.cmd("POST", `/element/${id}/value`, { text });
}

// Opens a select and picks the option labelled `label`.
export async function choose(app, css, label) {
  await click(app, css);
  await click(app, '[role="option"]', { text: label });
}

export function shownText(app, css) {
  return app.execute(
    `return [...document.querySelectorAll(arguments[0])].filter((e) => e.getClientRects().length > 0)
       .map((e) => e.textContent.replace(/\\s+/g, " ").trim());`,
    css,
  );
}

export async function waitForText(app, css, contains, what = contains) {
  return waitFor(async () => (await shownText(app, css)).some((t) => t.includes(contains)), {
    timeoutMs: WAIT,
    what: `"${what}" in ${css}`,
  });
}

export async function count(app, css) {
  return (await shownText(app, css)).length;
}

// The message under a field: the kit points at it from the input.
export function fieldMessage(app, css) {
  return app.execute(
    `const input = document.querySelector(arguments[0]);
     const id = (input.getAttribute("aria-describedby") || "").split(" ").find((i) => i.endsWith("-error"));
     const el = id ? document.getElementById(id) : null;
     return el ? el.textContent : null;`,
    css,
  );
}

export function isDisabled(app, css) {
  return app.execute(`return document.querySelector(arguments[0]).disabled;`, css);
}

export function value(app, css) {
  return app.execute(`return document.querySelector(arguments[0]).value;`, css);
}

// The text of the page's message box once it is open; the box is then closed with its OK.
export async function acceptAlert(app) {
  const text = await waitFor(
    async () => {
      try {
        return await app.cmd("GET", "/alert/text");
      } catch {
        return undefined;
      }
    },
    { timeoutMs: WAIT, what: "the message box" },
  );
  await app.cmd("POST", "/alert/accept", {});
  return text;
}

// Every screen a suite goes to is checked for contrast, names and labels (lib/axe.mjs) the first
// time it is shown.
export async function go(app, path) {
  await app.navigate(PAGE_URL + path);
  await app.waitForPage();
  await assertAccessibleOnce(app, path);
}

export async function path(app) {
  return new URL(await app.currentUrl()).pathname;
}

export async function call(app, command, args = {}) {
  const r = await app.invoke(command, args);
  assert.ok(r.ok, `${command}: ${r.error}`);
  return r.value;
}

// ---- the shop -------------------------------------------------------------------------------

// The shop as the first-run wizard leaves it; gives the VAT rates made (by rate) and the
// manager's and fiscal period's records.
export async function setUpShop(app, manager, { dic = null, rates = [["Základní", 21], ["Nulová", 0]] } = {}) {
  const year = await app.execute("return new Date().getFullYear();");
  await call(app, "update_company_settings", {
    data: { companyName: "Kavárna E2E", ico: "12345678", dic, isVatPayer: true, address: "Hlavní 1, Praha", registryInfo: "" },
  });
  await call(app, "update_sequence_settings", {
    data: { deviceId: "P1", salePrefix: "S", refundPrefix: "R", closurePrefix: "U", cashInPrefix: "V", cashOutPrefix: "W" },
  });
  const taxes = {};
  for (const [name, rate] of rates) taxes[rate] = await call(app, "add_tax", { data: { name, rate } });
  const user = await call(app, "add_user", { data: { name: manager.name, role: "MANAGER", pin: manager.pin } });
  const period = await call(app, "add_fiscal_period", {
    data: { code: String(year), name: `Rok ${year}`, startDate: `${year}-01-01T00:00:00.000Z`, endDate: `${year}-12-31T22:59:59.999Z` },
  });
  return { taxes, manager: user, period, year };
}


// The element that has the keyboard focus, and typing into it (keys as WebDriver writes them).
export function focusedTestId(app) {
  return app.execute("return document.activeElement && document.activeElement.getAttribute('data-testid');");
}

export async function typeFocused(app, text, { clear = false } = {}) {
  const focused = await app.execute("return document.activeElement;");
  const send = (t) => app.cmd("POST", `/element/${focused[ELEMENT_KEY]}/value`, { text: t });
  if (clear) await send(CTRL_A_BACKSPACE);
  await send(text);
}

// An amount as the page shows it: money (minor units) and the text a number field is filled
// with. The page writes them the Czech way whatever language the window reports.
const PAGE_LOCALE = `const locale = "cs-CZ";`;

export async function pageMoney(app, minor) {
  const shown = await app.execute(
    `${PAGE_LOCALE}
     return new Intl.NumberFormat(locale, { style: "currency", currency: "CZK" }).format(arguments[0] / 100);`,
    minor,
  );
  return shown.replace(/\s+/g, " ");
}

export async function pageAmountInput(app, minor) {
  const sep = await app.execute(
    `${PAGE_LOCALE}
     return new Intl.NumberFormat(locale).formatToParts(1.5).find((p) => p.type === "decimal")?.value === "." ? "." : ",";`,
  );
  return `${Math.floor(minor / 100)}${sep}${String(minor % 100).padStart(2, "0")}`;
}

export const ENTER = "\uE007";

export async function logIn(app, user) {
  await go(app, "login");
  await logInOnScreen(app, user);
}

// The login as the user does it on the login screen already shown: the tile, the PIN, the button.
export async function logInOnScreen(app, user) {
  await click(app, '[data-testid="user-card"]', { contains: user.name });
  await type(app, '[data-testid="pin-input"]', user.pin);
  await click(app, '[data-testid="submit-login-btn"]');
  await waitFor(async () => (await path(app)) === "/", { timeoutMs: WAIT, what: "the home dashboard after login" });
}

export async function logOut(app) {
  await click(app, '[data-testid="user-menu"]');
  await click(app, '[data-testid="logout"]');
  await waitFor(async () => (await path(app)) === "/login", { timeoutMs: WAIT, what: "the login screen after logging out" });
}

// Logs the window's user out through the user menu and `user` in through the login screen.
export async function switchUser(app, user) {
  await logOut(app);
  await logIn(app, user);
}

// Goes home through the first breadcrumb and opens the dashboard tiles titled `titles` in turn,
// the way a user reaches a screen; gives the path reached.
export async function openTile(app, ...titles) {
  if ((await path(app)) !== "/") {
    await click(app, '[data-testid="breadcrumb"]', { text: "Talmeno POS" });
    await waitFor(async () => (await path(app)) === "/", { timeoutMs: WAIT, what: "the home dashboard" });
  }
  for (const title of titles) await clickTile(app, title);
  return path(app);
}

// Opens the tile titled `title` of the dashboard shown.
export async function clickTile(app, title) {
  const from = await path(app);
  await click(app, '[data-testid="dashboard-card"] h3', { text: title });
  await waitFor(async () => (await path(app)) !== from, { timeoutMs: WAIT, what: `the tile ${title} to open` });
}

// The first-run wizard filled in and finished by clicks and typing alone, the happy path: the
// company, the numbering's defaults, the VAT rates offered and the first manager.
export async function completeWizard(app, { company, manager }) {
  await waitFor(async () => (await path(app)) === "/onboarding", { timeoutMs: WAIT, what: "the first-run wizard" });
  const next = () => click(app, '[data-testid="onboarding-next"]');
  await next();
  await type(app, '[data-testid="companyName"]', company.name);
  await type(app, '[data-testid="ico"]', company.ico);
  await type(app, '[data-testid="dic"]', company.dic);
  await type(app, '[data-testid="address"]', company.address);
  if (company.isVatPayer) {
    await click(app, 'label:has(input[data-testid="isVatPayer"])');
    await waitFor(() => app.execute(`return document.querySelector('input[data-testid="isVatPayer"]').checked;`), {
      timeoutMs: WAIT,
      what: "the VAT payer switch on",
    });
  }
  await next();
  await element(app, '[data-testid="deviceId"]');
  await next();
  await element(app, '[data-testid="taxRateGroup"]');
  await next();
  await type(app, '[data-testid="managerName"]', manager.name);
  await type(app, '[data-testid="managerPin"]', manager.pin);
  await next();
  await click(app, '[data-testid="onboarding-finish"]');
  await waitFor(async () => (await path(app)) === "/login", { timeoutMs: 3 * WAIT, what: "the login after the wizard" });
}

// ---- screenshots ----------------------------------------------------------------------------

export { ARTIFACTS, screenshotNow } from "./harness.mjs";
