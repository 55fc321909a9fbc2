#!/usr/bin/env node
// What the register's page costs while it waits on a card service that does not answer: the card
// panel with the payment sent and its answer held by the stand-in, for --seconds, beside the same
// panel idle before the press. Printed as the share of one core the web view's process and the
// register's own process took (from /proc, user and system time together).
//
//   node bench/card_wait_bench.mjs [--seconds N]
//
// The binary is POS_E2E_BINARY (default build/check/talmeno-pos); it needs a display and a
// session bus (dbus-run-session -- xvfb-run -a).
import { readFileSync } from "node:fs";
import { parseArgs } from "node:util";
import { call, click, element, go, logIn, setUpShop } from "../e2e/lib/backoffice.mjs";
import { makeHome, removeHome, sleep, startApp } from "../e2e/lib/harness.mjs";
import { cartView, payMethod, sel } from "../e2e/lib/register_page.mjs";
import { CardService, makeCertificates } from "../e2e/lib/standins.mjs";
import { machine, webProcesses } from "./window_bench.mjs";

const { values } = parseArgs({ options: { seconds: { type: "string", default: "10" } } });
const seconds = Number.parseInt(values.seconds, 10);
if (!(seconds > 0)) {
  console.error("--seconds must be positive");
  process.exit(2);
}
const MANAGER = { name: "Vedoucí Měření", pin: "2468" };
const TICKS_PER_SECOND = 100;

// User and system time of a process so far, in clock ticks.
function ticks(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  return Number(fields[11]) + Number(fields[12]);
}

async function share(pids) {
  const before = pids.map(ticks);
  const t0 = performance.now();
  await sleep(seconds * 1000);
  const elapsed = (performance.now() - t0) / 1000;
  return pids.map((pid, i) => ((ticks(pid) - before[i]) / TICKS_PER_SECOND / elapsed) * 100);
}

const dirs = makeHome("talmeno-card-wait-");
const certificates = makeCertificates(dirs.root);
const service = new CardService(certificates, {});
const url = await service.listen();
const app = await startApp({ dirs, env: { POS_TEST_MOLLIE_URL: url, POS_TEST_CA_FILE: certificates.ca } });
try {
  await app.waitForPage();
  const { manager, period, taxes } = await setUpShop(app, MANAGER);
  await call(app, "authenticate_user", { id: manager.id, pin: MANAGER.pin });
  await call(app, "open_closure", {
    data: { openedAt: new Date().toISOString(), openedBy: manager.id, fiscalPeriodId: period.id, startingCash: 0 },
  });
  await call(app, "update_mollie_settings", { data: { apiToken: "test_benchWait1234abcd", terminalId: "term_7Mh2Lq" } });
  await call(app, "add_manual_to_cart", { name: "Káva", unitPriceGross: 4990, taxId: taxes[21].id });
  await logIn(app, MANAGER);
  await go(app, "register");
  await cartView(app, "Platby");
  await payMethod(app, "CARD");
  await element(app, sel("terminal-state"), { contains: "Online" });
  const pids = [app.pid(), ...webProcesses(app)];
  console.log(`card panel waiting on a held answer, ${seconds} s each (${app.binary})`);
  console.log(`  ${machine()}`);
  const idle = await share(pids);
  service.faults = ["hold"];
  await click(app, sel("payment-exact-btn"));
  await click(app, sel("card-payment-submit-btn"));
  await element(app, sel("card-payment-waking"));
  const waiting = await share(pids);
  const line = (label, [own, ...web]) =>
    console.log(`    ${label.padEnd(28)} web view ${web.map((w) => `${w.toFixed(1)} %`).join(" + ")}, register ${own.toFixed(1)} % of a core`);
  line("the card panel idle", idle);
  line("the answer held", waiting);
} finally {
  await app.stop();
  service.close();
  removeHome(dirs);
}
