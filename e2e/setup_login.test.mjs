// First start of a shop: the first-run wizard, then staff logging in with their PINs.
//
// Each describe block starts on a fresh data folder. PIN checks are bcrypt at cost 12, which
// takes a good part of a second in the sanitizer build, so every wait after a login or after the
// wizard's final run is generous.
import assert from "node:assert/strict";
import { readFileSync, mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { ARTIFACTS, STEP_TIMEOUT, PAGE_URL, logFile, removeHome, screenshotNow, startApp, waitFor, withScreenshot } from "./lib/harness.mjs";

const SLOW = 30_000;

const MANAGER_TILES = [
  "Pokladna",
  "Historie prodejů",
  "Uzávěrky",
  "Reporty a přehledy",
  "Katalog",
  "Zákazníci",
  "Personál",
  "Nastavení",
];
const CASHIER_TILES = ["Pokladna", "Historie prodejů", "Uzávěrky", "Zákazníci", "Personál"];
const WRONG_PIN_TEXT = "Nesprávný PIN kód nebo byl uživatel archivován.";

// ---- small page helpers -----------------------------------------------------------------------

// A hang guard, not a speed target: a screenshot that has not answered by then never will.
const SCREENSHOT_GUARD = 20_000;

// Three screenshots of a screen that does not change: each answers with a PNG of the window.
async function stillScreenshots(app, name) {
  const [width, height] = await app.execute("return [innerWidth, innerHeight];");
  for (let i = 1; i <= 3; i++) {
    let guard;
    const hung = new Promise((_, reject) => {
      guard = setTimeout(() => reject(new Error(`screenshot ${i} of ${name} did not answer`)), SCREENSHOT_GUARD);
    });
    try {
      const png = Buffer.from(await Promise.race([app.cmd("GET", "/screenshot"), hung]), "base64");
      assert.equal(png.subarray(1, 4).toString("latin1"), "PNG", `screenshot ${i} of ${name} is a PNG`);
      assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [width, height], `screenshot ${i} of ${name} is the window`);
      if (ARTIFACTS) {
        mkdirSync(ARTIFACTS, { recursive: true });
        writeFileSync(join(ARTIFACTS, `${name}-${i}.png`), png);
      }
    } finally {
      clearTimeout(guard);
    }
  }
}

const find = (app, css, what = css) => waitFor(() => app.find(css), { timeoutMs: SLOW, what });

async function click(app, css) {
  const id = await find(app, css);
  await app.cmd("POST", `/element/${id}/click`, {});
}

// Some kit controls keep their real input visually hidden; those are clicked from the page.
async function clickInPage(app, css) {
  await find(app, css);
  await app.execute(`document.querySelector(arguments[0]).click();`, css);
}

async function type(app, css, text) {
  const id = await find(app, css);
  await app.cmd("POST", `/element/${id}/clear`, {});
  if (text !== "") await app.cmd("POST", `/element/${id}/value`, { text });
}

const path = async (app) => new URL(await app.currentUrl()).pathname;

function waitForPath(app, expected, timeoutMs = SLOW) {
  return waitFor(async () => (await path(app)) === expected, { timeoutMs, what: `the page to reach ${expected}` });
}

// The rendered text with runs of white space (line wraps included) as single spaces.
async function visibleText(app, css = "#root") {
  await find(app, css);
  return app.execute(
    `const el = document.querySelector(arguments[0]);
     return el ? el.innerText.replace(/\\s+/g, " ").trim() : "";`,
    css,
  );
}

function waitForText(app, text, css = "#root") {
  return waitFor(async () => (await visibleText(app, css)).includes(text), { timeoutMs: SLOW, what: `"${text}"` });
}

function texts(app, css) {
  return app.execute(
    `return [...document.querySelectorAll(arguments[0])].map((el) => el.innerText.replace(/\\s+/g, " ").trim());`,
    css,
  );
}

async function tileTitles(app) {
  return app.execute(
    `return [...document.querySelectorAll('[data-testid="dashboard-card"] h3')].map((h) => h.textContent);`,
  );
}

async function ok(app, command, args = {}) {
  const reply = await app.invoke(command, args);
  assert.equal(reply.ok, true, `${command}: ${JSON.stringify(reply)}`);
  return reply.value;
}

const authStorage = (app) => app.execute(`return JSON.parse(sessionStorage.getItem("auth-storage") || "null");`);

// ---- start time -------------------------------------------------------------------------------

// When the app's process began, from the kernel's own record (clock ticks after boot).
function processStartMs(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  const startTicks = Number(fields[19]);
  const btime = Number(/^btime (\d+)$/m.exec(readFileSync("/proc/stat", "utf8"))[1]);
  return btime * 1000 + (startTicks * 1000) / 100;
}

function appPid(driverPid) {
  const children = readFileSync(`/proc/${driverPid}/task/${driverPid}/children`, "utf8").trim().split(/\s+/);
  for (const pid of children) {
    try {
      if (readFileSync(`/proc/${pid}/comm`, "utf8").trim().startsWith("talmeno-pos")) return Number(pid);
    } catch {
      // gone already
    }
  }
  return null;
}

const startTimes = [];

// Starts the app and measures from its process start to the first screen's marker being there.
async function startMeasured(options, marker) {
  const app = await startApp(options);
  const pid = appPid(app.driver.proc.pid);
  // Read on the page's clock when a poll (every 20 ms) finds the marker; the page's clock also
  // tells how much of the start was the page itself (from its navigation start).
  const seen = await waitFor(
    () =>
      app.execute(
        `return document.querySelector(arguments[0])
           ? { at: performance.timeOrigin + performance.now(), page: performance.now() } : false;`,
        marker,
      ),
    { timeoutMs: SLOW, intervalMs: 20, what: marker },
  );
  if (pid !== null) {
    startTimes.push({ screen: marker, ms: Math.round(seen.at - processStartMs(pid)), pageMs: Math.round(seen.page) });
  }
  return app;
}

function saveStartTimes() {
  if (startTimes.length === 0) return;
  const ms = startTimes.map((s) => s.ms).sort((a, b) => a - b);
  const summary = { starts: startTimes, minMs: ms[0], medianMs: ms[Math.floor(ms.length / 2)], maxMs: ms.at(-1) };
  if (ARTIFACTS) {
    mkdirSync(ARTIFACTS, { recursive: true });
    writeFileSync(join(ARTIFACTS, "start-times.json"), JSON.stringify(summary, null, 2));
  }
  console.log(`# start to first screen: ${JSON.stringify(summary)}`);
}

// ---- the wizard -------------------------------------------------------------------------------

async function next(app) {
  await click(app, '[data-testid="onboarding-next"]');
}

async function runWizard(app, { vatPayer, company, extraRate }) {
  await waitForPath(app, "/onboarding");
  await waitForText(app, "Vítejte ve Talmeno POS");
  await next(app);

  // Firma: an empty step does not move on and says why.
  await find(app, '[data-testid="companyName"]');
  await next(app);
  await waitForText(app, "Název firmy je povinný");
  assert.ok((await visibleText(app)).includes("IČO je povinné"));
  assert.ok((await visibleText(app)).includes("Adresa provozovny je povinná"));
  await type(app, '[data-testid="companyName"]', company.name);
  await type(app, '[data-testid="ico"]', company.ico);
  await type(app, '[data-testid="dic"]', company.dic);
  await type(app, '[data-testid="address"]', company.address);
  if (vatPayer) await clickInPage(app, 'input[data-testid="isVatPayer"]');
  await next(app);

  // Číselníky: the defaults are there; a code typed with spaces is saved trimmed.
  await find(app, '[data-testid="deviceId"]');
  assert.equal(await app.execute(`return document.querySelector('[data-testid="deviceId"]').value;`), "01");
  await type(app, '[data-testid="deviceId"]', "  BAR ");
  await next(app);

  // Sazby DPH.
  await find(app, '[data-testid="taxRateGroup"]');
  const expected = vatPayer
    ? ["Základní 21 %", "Snížená 12 %", "Osvobozeno 0 %"]
    : ["Neplátce DPH 0 %"];
  assert.deepEqual(await texts(app, '[data-testid="taxRateRow"]'), expected);
  if (extraRate) {
    // A rate the field cannot take stays typed, says why and adds nothing.
    await type(app, '[data-testid="newTaxName"]', extraRate.name);
    await type(app, '[data-testid="newTaxRate"]', "12abc");
    await click(app, '[data-testid="addTaxRateBtn"]');
    await waitForText(app, "Zadejte výši sazby (%)");
    assert.equal(await app.execute(`return document.querySelector('[data-testid="newTaxRate"]').value;`), "12abc");
    assert.equal((await app.findAll('[data-testid="taxRateRow"]')).length, expected.length);

    // Enter in the name adds the rate, as the button does.
    await type(app, '[data-testid="newTaxRate"]', String(extraRate.rate));
    const name = await find(app, '[data-testid="newTaxName"]');
    await app.cmd("POST", `/element/${name}/value`, { text: "\uE007" });
    await waitFor(async () => (await app.findAll('[data-testid="taxRateRow"]')).length === expected.length + 1, {
      timeoutMs: SLOW,
      what: "the added rate",
    });
  }
  await next(app);

  // Manažer: a short PIN is refused.
  await type(app, '[data-testid="managerName"]', "  Jana Nováková ");
  await type(app, '[data-testid="managerPin"]', "12");
  await next(app);
  await waitForText(app, "PIN musí obsahovat alespoň 4 znaky");
  await type(app, '[data-testid="managerPin"]', "1234");
  await next(app);

  await waitForText(app, "Vše je připraveno!");
  await click(app, '[data-testid="onboarding-finish"]');
  await waitForPath(app, "/login", 60_000);
}

async function loginAs(app, name, pin) {
  await waitForPath(app, "/login");
  const cards = await waitFor(
    async () => {
      const ids = await app.findAll('[data-testid="user-card"]');
      const names = await texts(app, '[data-testid="user-card"]');
      const i = names.findIndex((t) => t.includes(name));
      if (i >= 0) return ids[i];
      return undefined;
    },
    { timeoutMs: SLOW, what: `the tile of ${name}` },
  );
  await app.cmd("POST", `/element/${cards}/click`, {});
  await type(app, 'input[data-testid="pin-input"]', pin);
  await click(app, '[data-testid="submit-login-btn"]');
}

// ---- the runs ---------------------------------------------------------------------------------

describe("first run of a VAT payer, then staff logins", { timeout: 10 * STEP_TIMEOUT }, () => {
  let app;
  const year = new Date().getFullYear();

  before(
    async () => {
      app = await startMeasured({}, '[data-testid="onboarding-next"]');
    },
    { timeout: STEP_TIMEOUT },
  );

  after(
    async () => {
      if (!app) return;
      await app.stop();
      removeHome(app.dirs);
    },
    { timeout: STEP_TIMEOUT },
  );

  test("screenshots of the wizard's still first step answer", { timeout: STEP_TIMEOUT }, () =>
    withScreenshot(app, "wizard-still", async () => {
      await waitForText(app, "Vítejte ve Talmeno POS");
      await stillScreenshots(app, "wizard-still");
    }));

  test("the wizard is completed and lands on the login", { timeout: STEP_TIMEOUT }, () =>
    withScreenshot(app, "wizard-vat-payer", async () => {
      assert.equal((await ok(app, "get_setup_status")).isReady, false);
      await runWizard(app, {
        vatPayer: true,
        company: { name: " Pekárna U Lípy s.r.o. ", ico: "12345678", dic: " CZ12345678 ", address: "Lesní 15, 123 45 Město" },
        extraRate: { name: " Zvláštní ", rate: 5 },
      });

      assert.deepEqual(await ok(app, "get_setup_status"), { hasManager: true, isReady: true });
      assert.deepEqual(await ok(app, "get_company_settings"), {
        companyName: "Pekárna U Lípy s.r.o.",
        ico: "12345678",
        dic: "CZ12345678",
        isVatPayer: true,
        address: "Lesní 15, 123 45 Město",
        registryInfo: "",
      });
      assert.deepEqual(await ok(app, "get_sequence_settings"), {
        deviceId: "BAR",
        salePrefix: "PRO",
        refundPrefix: "VRA",
        closurePrefix: "UZ",
        cashInPrefix: "VKL",
        cashOutPrefix: "VYB",
      });
      const taxes = (await ok(app, "get_taxes")).map((t) => [t.name, t.rate]);
      assert.deepEqual(taxes.sort(), [["Osvobozeno", 0], ["Snížená", 12], ["Zvláštní", 5], ["Základní", 21]].sort());
      const users = await ok(app, "get_users");
      assert.deepEqual(users.map((u) => [u.name, u.role, u.isArchived]), [["Jana Nováková", "MANAGER", false]]);
      const periods = await ok(app, "get_fiscal_periods");
      assert.equal(periods.length, 1);
      assert.equal(periods[0].code, String(year));
      assert.equal(periods[0].name, `Rok ${year}`);
      assert.equal(new Date(periods[0].startDate).getTime(), new Date(year, 0, 1).getTime());
      assert.equal(new Date(periods[0].endDate).getTime(), new Date(year, 11, 31, 23, 59, 59).getTime());
      assert.equal(periods[0].status, "OPEN");
    }));

  test("the login shows the manager's tile; a wrong PIN is refused and logs nobody in", { timeout: STEP_TIMEOUT }, () =>
    withScreenshot(app, "wrong-pin", async () => {
      await waitForText(app, "Vyberte uživatele pro přihlášení");
      assert.deepEqual(
        await texts(app, '[data-testid="user-card"]'),
        ["JN Jana Nováková Manažer"],
      );
      await screenshotNow(app, "login.png");
      await stillScreenshots(app, "login-tiles-still");

      await loginAs(app, "Jana Nováková", "9999");
      await waitForText(app, WRONG_PIN_TEXT);
      assert.equal(await path(app), "/login");
      assert.notEqual((await authStorage(app))?.state?.isAuthenticated, true);
      // The PIN stays typed and the user chosen.
      assert.equal(await app.execute(`return document.querySelector('input[data-testid="pin-input"]').value;`), "9999");
      assert.ok((await visibleText(app)).includes("Přihlašujete se jako Jana Nováková"));
    }));

  test("the manager logs in with the PIN, sees the manager tiles, and a reload keeps the login", { timeout: STEP_TIMEOUT }, () =>
    withScreenshot(app, "manager-login", async () => {
      await type(app, 'input[data-testid="pin-input"]', "1234");
      await click(app, '[data-testid="submit-login-btn"]');
      await waitForPath(app, "/");
      await waitFor(async () => (await tileTitles(app)).length === MANAGER_TILES.length, { timeoutMs: SLOW, what: "tiles" });
      assert.deepEqual(await tileTitles(app), MANAGER_TILES);
      assert.equal(await visibleText(app, '[data-testid="user-menu"]'), "Jana Nováková");
      assert.deepEqual(await texts(app, '[data-testid="breadcrumb"]'), ["Talmeno POS"]);
      await screenshotNow(app, "dashboard.png");

      await app.refresh();
      await app.waitForPage({ timeoutMs: SLOW });
      await waitFor(async () => (await tileTitles(app)).length === MANAGER_TILES.length, { timeoutMs: SLOW, what: "tiles after reload" });
      assert.equal(await path(app), "/");
      assert.equal(await visibleText(app, '[data-testid="user-menu"]'), "Jana Nováková");

      // A manager-only screen opens for the manager, with its breadcrumbs.
      await app.navigate(`${PAGE_URL}settings/printer`);
      await waitForPath(app, "/settings/printer");
      await waitFor(async () => (await texts(app, '[data-testid="breadcrumb"]')).length === 3, { timeoutMs: SLOW, what: "crumbs" });
      assert.deepEqual(await texts(app, '[data-testid="breadcrumb"]'), ["Talmeno POS", "Nastavení", "Tiskárna"]);
    }));

  test("a cashier made by the manager sees only the cashier tiles and is sent back from manager screens", { timeout: STEP_TIMEOUT }, () =>
    withScreenshot(app, "cashier", async () => {
      // The staff screen comes later; the manager, logged in to the back end, creates the cashier.
      const cashier = await ok(app, "add_user", { data: { name: "Petr Malý", role: "CASHIER", pin: "5678" } });
      assert.equal(cashier.role, "CASHIER");

      await click(app, '[data-testid="user-menu"]');
      await clickInPage(app, '[data-testid="logout"]');
      await waitForPath(app, "/login");
      assert.equal((await authStorage(app))?.state?.isAuthenticated, false);

      await loginAs(app, "Petr Malý", "5678");
      await waitForPath(app, "/");
      await waitFor(async () => (await tileTitles(app)).length === CASHIER_TILES.length, { timeoutMs: SLOW, what: "cashier tiles" });
      assert.deepEqual(await tileTitles(app), CASHIER_TILES);
      assert.equal(await visibleText(app, '[data-testid="user-menu"]'), "Petr Malý");

      for (const target of ["settings/printer", "users", "catalog/products/new/goods", "tax-report"]) {
        await app.navigate(`${PAGE_URL}${target}`);
        await app.waitForPage({ timeoutMs: SLOW });
        await waitForPath(app, "/");
        await waitFor(async () => (await tileTitles(app)).length === CASHIER_TILES.length, { timeoutMs: SLOW, what: `tiles after ${target}` });
      }
      // Pages a cashier may open stay open.
      await app.navigate(`${PAGE_URL}personal`);
      await waitForPath(app, "/personal");
      await waitFor(async () => (await tileTitles(app)).join() === "Můj profil", { timeoutMs: SLOW, what: "personal tiles" });
    }));

  test("later starts open on the login; start time measured", { timeout: 4 * STEP_TIMEOUT }, async () => {
    const dirs = app.dirs;
    await app.stop();
    app = undefined;
    // Each start writes when its login tiles were drawn, timed from the process start like the
    // start-up's other steps.
    const drawn = () => [...readFileSync(logFile(dirs), "utf8").matchAll(/start-up: login tiles shown at \d+ ms/g)].length;
    for (let i = 0; i < 4; i += 1) {
      const before = drawn();
      const again = await startMeasured({ dirs }, '[data-testid="user-card"]');
      try {
        await withScreenshot(again, `restart-${i}`, async () => {
          assert.equal(await path(again), "/login");
          await waitFor(() => drawn() === before + 1, { what: "the start-up's login tiles in the log" });
        });
      } finally {
        await again.stop();
      }
    }
    app = { stop: async () => {}, dirs };
  });
});

describe("first run of a shop that does not pay VAT", { timeout: 6 * STEP_TIMEOUT }, () => {
  let app;

  before(
    async () => {
      app = await startMeasured({}, '[data-testid="onboarding-next"]');
    },
    { timeout: STEP_TIMEOUT },
  );

  after(
    async () => {
      saveStartTimes();
      if (!app) return;
      await app.stop();
      removeHome(app.dirs);
    },
    { timeout: STEP_TIMEOUT },
  );

  test("the wizard writes the single non-payer rate and no DIČ", { timeout: STEP_TIMEOUT }, () =>
    withScreenshot(app, "wizard-non-payer", async () => {
      await runWizard(app, {
        vatPayer: false,
        company: { name: "Kadeřnictví Eva", ico: "87654321", dic: "   ", address: "Dlouhá 1, Praha" },
      });
      const company = await ok(app, "get_company_settings");
      assert.equal(company.isVatPayer, false);
      assert.equal(company.dic, null);
      assert.deepEqual((await ok(app, "get_taxes")).map((t) => [t.name, t.rate]), [["Neplátce DPH", 0]]);

      await loginAs(app, "Jana Nováková", "1234");
      await waitForPath(app, "/");
      await waitFor(async () => (await tileTitles(app)).length === MANAGER_TILES.length, { timeoutMs: SLOW, what: "tiles" });
    }));
});

