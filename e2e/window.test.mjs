// The window and the page it serves: what a shop sees when the register starts.
import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { appForSuite, PAGE_URL, STEP_TIMEOUT, waitFor, withScreenshot } from "./lib/harness.mjs";
import { collectViolationsAfterLoad, replayPageFromStart, scriptHashReport } from "./lib/page_checks.mjs";

const PRODUCT_NAME = "Talmeno POS";

describe("main window", { timeout: STEP_TIMEOUT }, () => {
  const app = appForSuite();

  test("opens on the page and shows the product name", () =>
    withScreenshot(app, "product-name", async () => {
      assert.ok((await app.currentUrl()).startsWith(PAGE_URL));
      assert.equal(await app.title(), PRODUCT_NAME);
      // The driver's element text is the rendered, visible text, not the markup's.
      const text = await app.text(await app.find("#root"));
      assert.ok(text.includes(PRODUCT_NAME), `root shows ${JSON.stringify(text)}`);
      const shown = await app.execute(
        `const r = document.getElementById("root").getBoundingClientRect();
         return r.width > 0 && r.height > 0;`,
      );
      assert.ok(shown, "the root element takes up space in the window");
    }));

  test("routes and unknown paths are served the page itself", () =>
    withScreenshot(app, "routes", async () => {
      // The page compares what the scheme serves for each path with what it serves for "/".
      const served = await app.executeAsync(
        `const [paths, done] = arguments;
         (async () => {
           const home = await (await fetch("/")).text();
           const out = [];
           for (const p of paths) {
             const res = await fetch(p);
             const body = await res.text();
             out.push({ path: p, status: res.status, type: res.headers.get("content-type"), samePage: body === home });
           }
           done({ home: home.length, out });
         })().catch((e) => done({ error: String(e) }));`,
        ["/index.html", "/register", "/catalog/products/new/goods", "/assets/no-such-module.js"],
      );
      assert.equal(served.error, undefined, served.error);
      assert.ok(served.home > 0, "/ serves a non-empty page");
      for (const r of served.out) {
        assert.equal(r.status, 200, `${r.path} status`);
        assert.match(r.type ?? "", /^text\/html/, `${r.path} content type`);
        assert.ok(r.samePage, `${r.path} serves the same page as /`);
      }

      await app.navigate(`${PAGE_URL}register`);
      await app.waitForPage();
      // The page itself answers the route; on a system that is not set up yet its guard then
      // moves on to the first-run wizard.
      assert.ok(
        [`${PAGE_URL}register`, `${PAGE_URL}onboarding`].includes(await app.currentUrl()),
        `the page took over /register (at ${await app.currentUrl()})`,
      );
      assert.equal(await app.title(), PRODUCT_NAME);
      await app.navigate(PAGE_URL);
      await app.waitForPage();
    }));

  test("the page loads under its security policy without a violation", () =>
    withScreenshot(app, "csp", async () => {
      await app.refresh();
      await app.waitForPage();

      // 1. The policy is there and covers every script the page has loaded.
      const report = await scriptHashReport(app);
      assert.equal(report.error, undefined, report.error);
      assert.ok(report.policy, "index.html is served with a content security policy");
      assert.match(report.policy, /default-src 'self'/);
      assert.ok(report.scripts.length > 0, "the page loaded at least one script module");
      const unhashed = report.scripts.filter((s) => !s.listed).map((s) => s.url);
      assert.deepEqual(unhashed, [], "every loaded script module has its hash in script-src");

      // 2. The page, parsed again from its first byte under the same policy, reports nothing
      //    and still mounts (so its scripts really ran).
      const replay = await replayPageFromStart(app);
      assert.equal(replay.error, undefined, replay.error);
      assert.deepEqual(replay.violations, []);
      assert.ok(replay.mounted, "the replayed page mounted its front end");

      // The replay is only worth something if it notices a forbidden load: an image from
      // another origin (loopback, so nothing leaves the machine even if it were let through).
      const forbidden = await replayPageFromStart(app, { inject: '<img src="http://127.0.0.1:9/blocked.png">' });
      assert.equal(forbidden.error, undefined, forbidden.error);
      assert.ok(
        forbidden.violations.some((v) => v.startsWith("img-src http://127.0.0.1:9/blocked.png")),
        `replay reported ${JSON.stringify(forbidden.violations)}`,
      );

      // 3. Nothing is reported while the live page runs.
      assert.deepEqual(await collectViolationsAfterLoad(app, 1000), []);
    }));

  test("cannot be made smaller than 800 x 600", () =>
    withScreenshot(app, "min-size", async () => {
      // The size of the window and of the page inside it, once the page has been laid out at the
      // window's size.
      const laidOut = async () => {
        const rect = await app.windowRect();
        const [width, height] = await app.execute("return [innerWidth, innerHeight];");
        return rect.width === width && rect.height === height ? { width, height } : undefined;
      };
      // Asks for a size and waits until the window has taken the request (resizing is
      // asynchronous in the window system): it then no longer has the size it had before.
      const resize = async (ask, from) => {
        await app.setWindowRect(ask);
        return waitFor(
          async () => {
            const size = await laidOut();
            return size && (size.width !== from.width || size.height !== from.height) ? size : undefined;
          },
          { timeoutMs: 10_000, what: `the window to take ${ask.width}x${ask.height} from ${from.width}x${from.height}` },
        );
      };
      // Every smaller case starts from a size the window may take exactly, so the window has to
      // change for each and a window that ignores resizing cannot pass by staying as it was.
      const start = { width: 900, height: 700 };
      const cases = [
        { ask: { width: 600, height: 400 }, min: { width: 800, height: 600 } },
        { ask: { width: 799, height: 599 }, min: { width: 800, height: 600 } },
        { ask: { width: 1000, height: 300 }, min: { width: 1000, height: 600 } },
      ];
      for (const c of cases) {
        const before = await waitFor(laidOut, { timeoutMs: 10_000, what: "the page laid out at the window's size" });
        const got = before.width === start.width && before.height === start.height ? before : await resize(start, before);
        assert.deepEqual(got, start, `asked ${start.width}x${start.height}, got ${got.width}x${got.height}`);
        const size = await resize(c.ask, start);
        const what = `asked ${c.ask.width}x${c.ask.height}, got ${size.width}x${size.height}`;
        assert.ok(size.width >= c.min.width && size.height >= c.min.height, what);
      }
      await app.setWindowRect({ width: 1024, height: 768 });
    }));
});
