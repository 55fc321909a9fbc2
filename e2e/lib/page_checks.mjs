// Checks of the page's content security policy that run inside the window.
//
// A WebDriver client cannot put a listener into a document before its first script runs,
// and WebKit does not hand earlier violations to a ReportingObserver. So the page is parsed
// a second time from its first byte in a same-origin frame of itself: an about:blank frame
// inherits the policy of the document that made it (the policy the shell really served),
// and a listener attached between document.open() and document.write() sees every
// violation from the start of the parse, the module scripts included.

// Reads the policy served with "/" and reports, for every script the page has loaded, whether
// its SHA-256 source is listed in script-src.
export function scriptHashReport(app) {
  return app.executeAsync(`const done = arguments[0];
    (async () => {
      const res = await fetch("/");
      const html = await res.text();
      let policy = res.headers.get("content-security-policy");
      if (!policy) {
        const meta = new DOMParser().parseFromString(html, "text/html")
          .querySelector('meta[http-equiv="Content-Security-Policy" i]');
        policy = meta ? meta.getAttribute("content") : null;
      }
      if (!policy) { done({ policy: null, scripts: [] }); return; }
      const scriptSrc = policy.split(";").map((d) => d.trim().split(/\\s+/))
        .find((parts) => parts[0].toLowerCase() === "script-src") || [];
      const sources = new Set(scriptSrc.slice(1));
      const urls = new Set();
      for (const el of document.querySelectorAll('script[src], link[rel="modulepreload"][href]')) {
        urls.add(new URL(el.getAttribute("src") || el.getAttribute("href"), location.href).href);
      }
      for (const entry of performance.getEntriesByType("resource")) {
        if (/\\.m?js(\\?|$)/.test(new URL(entry.name).pathname)) urls.add(entry.name);
      }
      const scripts = [];
      for (const url of [...urls].sort()) {
        const bytes = await (await fetch(url)).arrayBuffer();
        const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", bytes));
        let bin = "";
        for (const b of digest) bin += String.fromCharCode(b);
        const source = "'sha256-" + btoa(bin) + "'";
        scripts.push({ url, source, listed: sources.has(source) });
      }
      done({ policy, scripts });
    })().catch((e) => done({ error: String(e && e.stack || e) }));`);
}

// Parses the page again from its first byte under its own policy; gives the violations seen
// and whether the front end mounted in that copy. `inject` is markup put in front of
// </body>, for checking that the replay notices what the policy forbids.
export function replayPageFromStart(app, { timeoutMs = 5000, inject = "" } = {}) {
  return app.executeAsync(`const [timeoutMs, inject, done] = arguments;
    (async () => {
      let html = await (await fetch("/")).text();
      if (inject) html = html.includes("</body>") ? html.replace("</body>", inject + "</body>") : html + inject;
      const frame = document.createElement("iframe");
      frame.style.display = "none";
      document.body.appendChild(frame);
      const doc = frame.contentDocument;
      const violations = [];
      doc.open();
      doc.addEventListener("securitypolicyviolation", (e) => {
        violations.push(e.violatedDirective + " " + (e.blockedURI || "") + " " + (e.sourceFile || "") + ":" + (e.lineNumber || 0));
      }, true);
      doc.write(html);
      doc.close();
      const deadline = Date.now() + timeoutMs;
      let mounted = false;
      while (Date.now() < deadline) {
        const root = doc.getElementById("root");
        if (doc.readyState === "complete" && root && root.childElementCount > 0) { mounted = true; break; }
        await new Promise((r) => setTimeout(r, 50));
      }
      // Late loads (lazy modules, images, styles) get a moment to report too.
      await new Promise((r) => setTimeout(r, 300));
      frame.remove();
      done({ violations, mounted });
    })().catch((e) => done({ error: String(e && e.stack || e) }));`, timeoutMs, inject);
}

// Listens on the live page for `ms` milliseconds.
export function collectViolationsAfterLoad(app, ms) {
  return app.executeAsync(`const [ms, done] = arguments;
    const seen = [];
    const onViolation = (e) => seen.push(e.violatedDirective + " " + (e.blockedURI || ""));
    document.addEventListener("securitypolicyviolation", onViolation, true);
    setTimeout(() => { document.removeEventListener("securitypolicyviolation", onViolation, true); done(seen); }, ms);`, ms);
}
