#!/usr/bin/env node
// Start-up: from the start of the process until its first screen, for the register on a
// set-up shop until the login tiles are drawn (the log's "start-up: … at N ms" lines, split by
// step) and, in the same run and alternating with it, for a bare WebKitGTK 4.1 window of the
// same size until it has loaded a tiny page (a C program built here with the system's
// compiler). Both count from the kernel's start time of their own process, to its clock tick.
//
//   node bench/startup_bench.mjs [--count N]
//
// The binary is POS_E2E_BINARY (default build/check/talmeno-pos; tools/run-benchmarks passes the
// optimised build); it needs a display and a session bus (dbus-run-session -- xvfb-run -a).
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { parseArgs } from "node:util";
import { setUpShop } from "../e2e/lib/backoffice.mjs";
import { appBinary, appEnv, removeHome, startApp } from "../e2e/lib/harness.mjs";

const { values } = parseArgs({ options: { count: { type: "string", default: "10" } } });
const count = Number.parseInt(values.count, 10);
if (!(count > 0)) {
  console.error("--count must be positive");
  process.exit(2);
}

const BARE = String.raw`#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>
#include <webkit2/webkit2.h>
static double since_start(void) {
  char text[4096]; FILE* f = fopen("/proc/self/stat", "r"); size_t n = fread(text, 1, sizeof text - 1, f); fclose(f);
  text[n] = 0; char* p = strrchr(text, ')') + 2; unsigned long long start = 0;
  for (int field = 3; field <= 22; field++) { if (field == 22) start = strtoull(p, NULL, 10); p = strchr(p, ' ') + 1; }
  struct timespec now; clock_gettime(CLOCK_BOOTTIME, &now);
  return now.tv_sec * 1000.0 + now.tv_nsec / 1e6 - start * 1000.0 / sysconf(_SC_CLK_TCK);
}
static void changed(WebKitWebView* v, WebKitLoadEvent e, gpointer d) {
  (void)v; (void)d;
  if (e == WEBKIT_LOAD_FINISHED) { printf("page loaded at %.0f ms\n", since_start()); fflush(stdout); exit(0); }
}
int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* w = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* v = webkit_web_view_new();
  gtk_window_set_default_size(GTK_WINDOW(w), 1024, 768);
  gtk_container_add(GTK_CONTAINER(w), v);
  g_signal_connect(v, "load-changed", G_CALLBACK(changed), NULL);
  gtk_window_maximize(GTK_WINDOW(w));
  gtk_widget_show_all(w);
  printf("window shown at %.0f ms\n", since_start());
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(v), "<!doctype html><html><body><h1>Talmeno POS</h1></body></html>", "about:blank");
  gtk_main();
  return 0;
}
`;

function median(xs) {
  const s = [...xs].sort((a, b) => a - b);
  const n = s.length;
  return n % 2 === 1 ? s[(n - 1) / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
}

// Runs a program until it prints (or logs) the line of its last step, then ends it. A program
// that ends before that line (another instance still holding the single-instance name, say)
// fails the run with what it printed.
function runUntilLoaded(program, args, env, readLines, last) {
  return new Promise((resolve, reject) => {
    const child = spawn(program, args, { env, stdio: ["ignore", "pipe", "pipe"] });
    let out = "";
    let reached = false;
    const fail = (why) => reject(new Error(`${program} ${why} before "${last}":\n${out.slice(-3000)}`));
    const timer = setTimeout(() => {
      child.kill("SIGKILL");
      fail("took a minute");
    }, 60_000);
    const check = () => {
      if (reached || !new RegExp(`start-up: ${last} at \\d+ ms`).test(readLines(out))) return;
      reached = true;
      clearTimeout(timer);
      child.kill("SIGTERM");
    };
    child.stdout.on("data", (chunk) => {
      out += chunk;
      check();
    });
    child.once("exit", () => {
      if (reached) resolve(readLines(out));
      else {
        clearTimeout(timer);
        fail("ended");
      }
    });
    child.once("error", reject);
  });
}

const steps = (text) =>
  Object.fromEntries([...text.matchAll(/start-up: (.+?) at (\d+) ms/g)].map((m) => [m[1], Number(m[2])]));

const work = mkdtempSync(join(tmpdir(), "talmeno-startup-"));
const bare = join(work, "bare");
writeFileSync(`${bare}.c`, BARE);
const flags = execFileSync("pkg-config", ["--cflags", "--libs", "webkit2gtk-4.1"]).toString().trim().split(/\s+/);
execFileSync("cc", ["-O2", "-o", bare, `${bare}.c`, ...flags]);

// A set-up shop, so every start below ends on the login screen.
const app = await startApp();
const dirs = app.dirs;
try {
  await app.waitForPage();
  await setUpShop(app, { name: "Vedoucí Měření", pin: "2468" });
  await app.stop();
  const env = appEnv(dirs);
  const register = [];
  const windows = [];
  const startRegister = () => runUntilLoaded(appBinary(), [], env, (out) => out, "login tiles shown");
  const startBare = () =>
    runUntilLoaded(bare, [], env, (out) => out.replace(/^(window shown|page loaded)/gm, "start-up: $1"), "page loaded");
  for (let i = 0; i < count + 1; i++) {
    // The start right after another program's is the slower of the two (its helper processes
    // are still going away), so each pair takes turns at going first.
    let text;
    let b;
    if (i % 2 === 0) {
      text = await startRegister();
      b = await startBare();
    } else {
      b = await startBare();
      text = await startRegister();
    }
    // The first pair warms the disk cache and the shader cache.
    if (i === 0) continue;
    register.push(steps(text));
    windows.push(steps(b));
  }
  const load = loadavg().map((l) => l.toFixed(2)).join(", ");
  console.log(`start-up to the first screen, ${count} starts each, alternating (load average ${load}, binary ${appBinary()})`);
  const names = Object.keys(register[0]);
  for (const name of names) {
    console.log(`  register: ${name.padEnd(34)} median ${median(register.map((r) => r[name])).toFixed(0)} ms`);
  }
  for (const name of Object.keys(windows[0])) {
    console.log(`  bare window: ${name.padEnd(31)} median ${median(windows.map((r) => r[name])).toFixed(0)} ms`);
  }
  for (const step of ["page loaded", "login tiles shown"]) {
    const ratio = median(register.map((r, i) => r[step] / windows[i]["page loaded"]));
    console.log(`  register ${step} / bare window page loaded: median ${ratio.toFixed(2)}x`);
  }
} finally {
  rmSync(work, { recursive: true, force: true });
  removeHome(dirs);
}
