// The accessibility check of the screens the window suites pass through: axe-core, from the
// front end's locked npm packages, run inside the real window on what it shows.
//
// The page's content security policy allows only its own hashed scripts, so axe cannot be
// loaded as a <script>. WebDriver's execute runs its script as the automation, outside that
// policy: the library's source is sent as one such script, which leaves `window.axe` behind for
// the runs that follow on the same document.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { REPO, sleep } from "./harness.mjs";

const AXE_SOURCE = readFileSync(join(REPO, "ui", "node_modules", "axe-core", "axe.min.js"), "utf8");

// Text and controls everyone can read and reach: contrast at AA, every input and select
// labelled, every button named.
export const AXE_RULES = ["color-contrast", "label", "button-name", "select-name"];

async function injectAxe(app) {
  const present = await app.execute("return typeof window.axe === 'object' && typeof window.axe.run === 'function';");
  if (present) return;
  const version = await app.execute(`${AXE_SOURCE}\n;return window.axe ? window.axe.version : null;`);
  assert.ok(version, "axe-core did not load into the page");
}

// Lets running transitions end first (a dialog fading in has its text at part of its contrast).
async function settle(app) {
  for (let i = 0; i < 50; i++) {
    const moving = await app.execute(
      'return document.getAnimations().some((a) => a.playState === "running" && a.effect?.getTiming().iterations !== Infinity);',
    );
    if (!moving) return;
    await sleep(100);
  }
}

// The violations of AXE_RULES on the page as it is now: [{ rule, help, nodes: [{ target, html, summary }] }].
export async function accessibilityViolations(app) {
  await settle(app);
  await injectAxe(app);
  const result = await app.executeAsync(
    `const [rules, done] = arguments;
     window.axe
       .run(document, { runOnly: { type: "rule", values: rules }, resultTypes: ["violations"] })
       .then(
         (r) => done({ violations: r.violations.map((v) => ({
           rule: v.id,
           help: v.help,
           nodes: v.nodes.map((n) => ({ target: n.target.join(" "), html: n.html.slice(0, 240), summary: n.failureSummary })),
         })) }),
         (e) => done({ error: String((e && e.stack) || e) }));`,
    AXE_RULES,
  );
  assert.ok(!result.error, `axe-core failed: ${result.error}`);
  return result.violations;
}

function describeViolations(violations) {
  return violations
    .map((v) => `${v.rule} (${v.help}):\n` + v.nodes.map((n) => `  ${n.target}\n    ${n.html}\n    ${n.summary.replace(/\n/g, "\n    ")}`).join("\n"))
    .join("\n");
}

// Fails with every violation found on the screen shown, named `screen` in the message.
export async function assertAccessible(app, screen) {
  const violations = await accessibilityViolations(app);
  if (violations.length > 0) assert.fail(`${screen}: accessibility rules broken:\n${describeViolations(violations)}`);
}

// The screens each window has been checked on, by path: a suite that comes back to a screen
// does not pay for the check again.
const checkedPaths = new WeakMap();

// The check of a screen just navigated to, once per window and path, after its loaders have
// gone (a screen whose data never comes is checked as it stands; its own test says why).
export async function assertAccessibleOnce(app, route) {
  let seen = checkedPaths.get(app);
  if (!seen) checkedPaths.set(app, (seen = new Set()));
  if (seen.has(route)) return;
  seen.add(route);
  for (let i = 0; i < 50; i++) {
    if ((await app.execute("return document.querySelectorAll('#root .mantine-Loader-root').length;")) === 0) break;
    await sleep(100);
  }
  await assertAccessible(app, `/${route}`);
}
