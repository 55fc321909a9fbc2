// Drives the real register window through WebKitWebDriver.
//
// Every started app gets its own temporary HOME and XDG folders, so a run never reads or
// writes the data, key file or log of the person running it. WebKitWebDriver starts the
// browser binary with its own environment, which is why the environment is set on the
// driver process and not per session.
//
// The page's bridge is reached with execute/async: the last argument of an async script
// is the callback that ends the call, and whatever is passed to it comes back as the
// command's result.

import { spawn } from "node:child_process";
import { once } from "node:events";
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before } from "node:test";

export const REPO = resolve(dirname(fileURLToPath(import.meta.url)), "..", "..");
export const DEFAULT_BINARY = join(REPO, "build", "check", "talmeno-pos");
export const DRIVER = process.env.POS_E2E_DRIVER ?? "/usr/bin/WebKitWebDriver";
export const APP_ID = "cz.talmeno.pos";
export const PAGE_URL = "app://localhost/";

// No single step of a test may take longer: a hung window fails the run instead of stalling it.
export const STEP_TIMEOUT = 120_000;

const ELEMENT_KEY = "element-6066-11e4-a52e-4f735466cecf";

export function appBinary() {
  return process.env.POS_E2E_BINARY ?? DEFAULT_BINARY;
}

export async function freePort() {
  const server = createServer();
  server.listen(0, "127.0.0.1");
  await once(server, "listening");
  const { port } = server.address();
  server.close();
  await once(server, "close");
  return port;
}

export function sleep(ms) {
  return new Promise((r) => setTimeout(r, ms));
}

// Polls `probe` until it returns something other than undefined/false, or throws after
// `timeoutMs` with the last error seen (which is usually the useful one).
export async function waitFor(probe, { timeoutMs = 10_000, intervalMs = 100, what = "condition" } = {}) {
  const deadline = Date.now() + timeoutMs;
  let lastError;
  for (;;) {
    try {
      const value = await probe();
      if (value !== undefined && value !== false) return value;
    } catch (err) {
      lastError = err;
    }
    if (Date.now() > deadline) {
      const detail = lastError ? `: ${lastError.message}` : "";
      throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}${detail}`);
    }
    await sleep(intervalMs);
  }
}

export class WebDriverError extends Error {
  constructor(method, path, status, value) {
    super(`${method} ${path} -> ${status} ${value?.error ?? ""}: ${value?.message ?? JSON.stringify(value)}`);
    this.status = status;
    this.error = value?.error;
  }
}

// A fresh set of folders standing in for the user's home.
export function makeHome(prefix = "talmeno-e2e-") {
  const root = mkdtempSync(join(tmpdir(), prefix));
  const dirs = {
    root,
    home: join(root, "home"),
    dataHome: join(root, "home", ".local", "share"),
    configHome: join(root, "home", ".config"),
    cacheHome: join(root, "home", ".cache"),
    stateHome: join(root, "home", ".local", "state"),
  };
  for (const d of [dirs.dataHome, dirs.configHome, dirs.cacheHome, dirs.stateHome]) {
    mkdirSync(d, { recursive: true });
  }
  return dirs;
}

export function appEnv(dirs, extra = {}) {
  const env = {
    ...process.env,
    HOME: dirs.home,
    XDG_DATA_HOME: dirs.dataHome,
    XDG_CONFIG_HOME: dirs.configHome,
    XDG_CACHE_HOME: dirs.cacheHome,
    XDG_STATE_HOME: dirs.stateHome,
    // Test builds carry AddressSanitizer; GTK and WebKit keep caches alive until exit, which
    // the leak checker would turn into a non-zero exit status of an otherwise clean run.
    ASAN_OPTIONS: process.env.ASAN_OPTIONS ?? "detect_leaks=0",
    // Mesa's shader cache is written by the web view's helper processes, sometimes after the
    // window has gone, racing the removal of the test's home; a test has nothing to gain from it.
    MESA_SHADER_CACHE_DISABLE: "true",
    ...extra,
  };
  // Never let a test run talk to a database the caller happened to point at.
  delete env.TEST_DATABASE_URL;
  return env;
}

export function logFile(dirs) {
  return join(dirs.dataHome, APP_ID, "logs", "talmeno-pos.log");
}

class Driver {
  constructor(proc, base, output) {
    this.proc = proc;
    this.base = base;
    this.output = output;
  }

  async request(method, path, body) {
    const res = await fetch(this.base + path, {
      method,
      headers: body === undefined ? {} : { "content-type": "application/json; charset=utf-8" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await res.text();
    let json;
    try {
      json = JSON.parse(text);
    } catch {
      throw new WebDriverError(method, path, res.status, { message: text });
    }
    if (!res.ok) throw new WebDriverError(method, path, res.status, json.value);
    return json.value;
  }

  async stop() {
    if (this.proc.exitCode !== null || this.proc.signalCode !== null) return;
    const exited = once(this.proc, "exit");
    this.proc.kill("SIGTERM");
    const timer = setTimeout(() => this.proc.kill("SIGKILL"), 5000);
    await exited;
    clearTimeout(timer);
  }
}

async function startDriver(env) {
  const port = await freePort();
  const proc = spawn(DRIVER, [`--port=${port}`, "--host=127.0.0.1"], {
    env,
    stdio: ["ignore", "pipe", "pipe"],
  });
  const output = [];
  const keep = (chunk) => {
    output.push(chunk.toString());
    if (output.length > 400) output.splice(0, output.length - 400);
    if (process.env.POS_E2E_VERBOSE) process.stderr.write(chunk);
  };
  proc.stdout.on("data", keep);
  proc.stderr.on("data", keep);
  const driver = new Driver(proc, `http://127.0.0.1:${port}`, output);
  const spawnFailed = new Promise((_, reject) => proc.once("error", reject));
  await Promise.race([
    spawnFailed,
    waitFor(async () => (await driver.request("GET", "/status")).ready === true, {
      timeoutMs: 15_000,
      what: "WebKitWebDriver to listen",
    }),
  ]);
  return driver;
}

// One running window with its own driver, session and folders.
export class App {
  constructor(driver, sessionId, dirs, env, binary) {
    this.driver = driver;
    this.sessionId = sessionId;
    this.dirs = dirs;
    this.env = env;
    this.binary = binary;
  }

  get logFile() {
    return logFile(this.dirs);
  }

  // The register's own process: WebKitWebDriver starts it as its child.
  pid() {
    const driver = this.driver.proc.pid;
    for (const task of readdirSync(`/proc/${driver}/task`)) {
      let children;
      try {
        children = readFileSync(`/proc/${driver}/task/${task}/children`, "utf8").trim().split(/\s+/).filter(Boolean);
      } catch {
        continue;
      }
      for (const child of children) {
        try {
          if (readFileSync(`/proc/${child}/comm`, "utf8").trim() === "talmeno-pos") return Number(child);
        } catch {
          // Gone between the two reads.
        }
      }
    }
    return undefined;
  }

  cmd(method, path, body) {
    return this.driver.request(method, `/session/${this.sessionId}${path}`, body);
  }

  execute(script, ...args) {
    return this.cmd("POST", "/execute/sync", { script, args });
  }

  executeAsync(script, ...args) {
    return this.cmd("POST", "/execute/async", { script, args });
  }

  // Calls a back-end command through the page's bridge. Resolves with {ok: true, value}
  // or {ok: false, error, errorType}; error is the rejection's text whether the bridge
  // rejects with a plain string or with an Error object.
  invoke(command, args = {}) {
    return this.executeAsync(
      `const [command, args, done] = arguments;
       const bridge = window.__TALMENO__;
       if (!bridge || typeof bridge.invoke !== "function") {
         done({ ok: false, error: "no bridge on the page", errorType: "missing" });
         return;
       }
       Promise.resolve()
         .then(() => bridge.invoke(command, args))
         .then(
           (value) => done({ ok: true, value: value === undefined ? null : value }),
           (reason) => done({
             ok: false,
             error: typeof reason === "string" ? reason : String(reason && reason.message !== undefined ? reason.message : reason),
             errorType: typeof reason === "string" ? "string" : reason instanceof Error ? "Error" : typeof reason,
           }));`,
      command,
      args,
    );
  }

  // Writes one record through the page's log interface.
  log(level, message) {
    return this.executeAsync(
      `const [level, message, done] = arguments;
       Promise.resolve()
         .then(() => window.__TALMENO__.log(level, message))
         .then(() => done({ ok: true }), (e) => done({ ok: false, error: String(e && e.message || e) }));`,
      level,
      message,
    );
  }

  navigate(url) {
    return this.cmd("POST", "/url", { url });
  }

  currentUrl() {
    return this.cmd("GET", "/url");
  }

  title() {
    return this.cmd("GET", "/title");
  }

  refresh() {
    return this.cmd("POST", "/refresh", {});
  }

  async find(css) {
    const found = await this.cmd("POST", "/element", { using: "css selector", value: css });
    return found[ELEMENT_KEY];
  }

  async findAll(css) {
    const found = await this.cmd("POST", "/elements", { using: "css selector", value: css });
    return found.map((e) => e[ELEMENT_KEY]);
  }

  text(elementId) {
    return this.cmd("GET", `/element/${elementId}/text`);
  }

  windowRect() {
    return this.cmd("GET", "/window/rect");
  }

  setWindowRect(rect) {
    return this.cmd("POST", "/window/rect", rect);
  }

  async screenshot(file) {
    const png = await this.cmd("GET", "/screenshot");
    mkdirSync(dirname(file), { recursive: true });
    writeFileSync(file, Buffer.from(png, "base64"));
    return file;
  }

  // Waits until the page at `PAGE_URL` (or below it) has finished loading and its front end
  // has put something into #root.
  waitForPage({ timeoutMs = 15_000 } = {}) {
    return waitFor(
      () =>
        this.execute(
          `return document.readyState === "complete" &&
                  location.href.startsWith(arguments[0]) &&
                  !!document.getElementById("root") &&
                  document.getElementById("root").childElementCount > 0;`,
          PAGE_URL,
        ),
      { timeoutMs, what: "the page to load and mount" },
    );
  }

  async stop() {
    try {
      await this.cmd("DELETE", "");
    } catch {
      // The window may already be gone (a test closed it, or the app crashed); the driver
      // still has to go.
    }
    await this.driver.stop();
  }
}

// Starts WebKitWebDriver and, through it, the app. Options: binary, args (defaults to
// ["--automation"]), dirs (reuse a home), env (extra variables).
export async function startApp(options = {}) {
  const binary = options.binary ?? appBinary();
  const dirs = options.dirs ?? makeHome();
  const env = appEnv(dirs, options.env);
  let driver;
  try {
    driver = await startDriver(env);
  } catch (err) {
    if (!options.dirs) removeHome(dirs);
    throw err;
  }
  try {
    const session = await driver.request("POST", "/session", {
      capabilities: {
        alwaysMatch: {
          "webkitgtk:browserOptions": { binary, args: options.args ?? ["--automation"] },
        },
      },
    });
    const app = new App(driver, session.sessionId, dirs, env, binary);
    await app.cmd("POST", "/timeouts", { script: 120_000, pageLoad: 30_000, implicit: 0 });
    return app;
  } catch (err) {
    const tail = driver.output.join("").slice(-4000);
    await driver.stop();
    if (!options.dirs) removeHome(dirs);
    err.message += tail ? `\n--- WebKitWebDriver output ---\n${tail}` : "";
    throw err;
  }
}

// Starts the app on its page before the tests of the calling suite and stops it after them.
// The object returned stands for the running app inside the suite's tests.
export function appForSuite(options = {}) {
  let app;
  before(
    async () => {
      app = await startApp(options);
      await app.waitForPage();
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
  return new Proxy(
    {},
    {
      get(_, key) {
        const value = app[key];
        return typeof value === "function" ? value.bind(app) : value;
      },
    },
  );
}

// Removes the folders made by makeHome unless the run asked to keep them for a look.
export function removeHome(dirs) {
  if (process.env.POS_E2E_KEEP) return;
  // The web view's helper processes may still be writing their caches for a moment after
  // the window has gone.
  try {
    rmSync(dirs.root, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  } catch (err) {
    // A folder left under the system's temporary folder fails no test; say where it is.
    console.warn(`removeHome: ${dirs.root} left behind: ${err.message}`);
  }
}

// The folder for what a run is asked to keep of the screens it passes through (screenshots,
// start times): POS_E2E_ARTIFACTS=<folder>. Without it a passing run takes no screenshot; a
// failure's screenshot is taken either way.
export const ARTIFACTS = process.env.POS_E2E_ARTIFACTS || null;

// A screenshot of the window into the artefacts folder, when a run asked for them, once the page
// has painted what it shows now (the window's snapshot can otherwise still hold an earlier frame).
export async function screenshotNow(app, name) {
  if (!ARTIFACTS) return;
  await app.executeAsync(`const done = arguments[0];
    requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 300)));`);
  await app.screenshot(join(ARTIFACTS, name));
}

// Resolves once the page has drawn two more frames: what a reply already handled made the page
// change is then on screen.
export function nextFrames(app) {
  return app.executeAsync(`const done = arguments[0];
    requestAnimationFrame(() => requestAnimationFrame(() => done(true)));`);
}

// Runs `fn`; when it fails, saves a screenshot next to the other test artefacts so the
// state of the window at the failure can be seen, then fails as before.
export async function withScreenshot(app, name, fn) {
  try {
    return await fn();
  } catch (err) {
    const dir = ARTIFACTS ?? join(REPO, "build", "e2e-artifacts");
    const file = join(dir, `${name.replace(/[^A-Za-z0-9_-]+/g, "_")}.png`);
    try {
      await app.screenshot(file);
      err.message += `\n(screenshot: ${file})`;
    } catch {
      // No screenshot when the window itself is gone; the original failure says more.
    }
    // The register's own log of the run says what the back end answered.
    try {
      const tail = readFileSync(logFile(app.dirs), "utf8").split("\n").slice(-40).join("\n");
      err.message += `\n--- talmeno-pos.log (last lines) ---\n${tail}`;
    } catch {
      // No log yet.
    }
    throw err;
  }
}
