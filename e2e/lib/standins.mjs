// Loopback stand-ins of the outside services a test build talks to: the card-payment service
// (POS_TEST_MOLLIE_URL) and the bank API (POS_TEST_FIO_URL), both HTTPS on 127.0.0.1 with a
// certificate of a throw-away CA the test build trusts through POS_TEST_CA_FILE; and the GPC
// statement files the bank import reads.
import { execFileSync } from "node:child_process";
import { once } from "node:events";
import { readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:https";
import { createServer as createNetServer } from "node:net";
import { join } from "node:path";

// A CA and a server certificate for 127.0.0.1 signed by it.
export function makeCertificates(dir) {
  const file = (name) => join(dir, name);
  const openssl = (...args) => execFileSync("openssl", args, { stdio: "ignore" });
  const ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"];
  openssl("req", "-x509", ...ec, "-days", "2", "-subj", "/CN=Talmeno e2e CA", "-keyout", file("ca.key"), "-out", file("ca.pem"));
  openssl("req", ...ec, "-subj", "/CN=127.0.0.1", "-keyout", file("server.key"), "-out", file("server.csr"));
  writeFileSync(file("server.ext"), "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n");
  openssl("x509", "-req", "-in", file("server.csr"), "-CA", file("ca.pem"), "-CAkey", file("ca.key"), "-CAcreateserial",
    "-days", "2", "-extfile", file("server.ext"), "-out", file("server.pem"));
  return { ca: file("ca.pem"), key: readFileSync(file("server.key")), cert: readFileSync(file("server.pem")) };
}

export const DEFAULT_TERMINALS = [
  { resource: "terminal", id: "term_7Mh2Lq", brand: "PAX", description: "Pokladna 1", status: "active" },
  { resource: "terminal", id: "term_9Xy0Zz", brand: "PAX", description: "Sklad", status: "inactive" },
];

// The card-payment service as far as the register uses it: terminals, methods, payments and
// their states, and refunds of payments. `terminals` is what the terminal list answers. With
// `payAfterMs` every payment reads as paid that long after it was started, as if the customer
// had tapped the card (0: at once); `statusRequests` counts the status requests. With `down`
// set every request is refused. A refund is made for any payment id (the register's receipts
// may come from an earlier run) unless `refuseRefunds` holds the service's 422 answer; it can
// be cancelled unless `keepRefunds` is set. `refunds` holds every refund made, by its id.
// As the service may, a payment without a `redirectUrl` is refused (422). A create request
// carrying an `Idempotency-Key` already seen gets what was made under it again, as the service
// keeps its answer under the key (`keys` maps each key received to the id made), while a request
// it is still making is answered 409 (`processing`); with `dropAnswers` set, that many creations are made and
// their answers lost (the connection cut). An open payment is cancelled by DELETE unless
// `refuseCancel` is set, which answers 422 as the service does for a payment that is no longer
// cancelable and leaves its state as it was.
// As the service does, `GET /v2/payments[?from=<id>&limit=<n>]` lists the payments newest first
// from `from` on, at most `limit` (50 unless given, 250 at most) with `_links.next` naming the
// next page, each with its `createdAt`, and `GET /v2/payments/<id>/refunds` a payment's refunds,
// each with the `metadata` its create request carried. `others(n)` adds n payments of another
// till or an e-shop (a busy account); `madeAt(id, date)` dates one. `refuse()` stops taking
// connections on the port, so every request is refused before anything is sent, until
// `accept()`; with `down` set (an outage) every request is answered 503, with `keyRefused` 401. `afterFaults`, when
// set, runs once the request that met the last of `faults` has been answered (or cut). `faults` holds what the next create requests meet, one entry each: 0 made and its
// answer lost, 409 a repeat of a key already seen answered "being processed" (a first request is
// made and its answer lost), 503 or 504 that status with nothing made, "supplier" the service's
// documented 503 ("The payment method supplier is currently unavailable", nothing made or kept),
// "hold" made and its answer held until `releaseHeld()` (or for ever, while the register is
// killed). With `dropAnswers` left above the creates, the repeats of a key get no answer either
// while the list shows what the first one made.
// Every answer carries a Date header of the service's clock, `clockApartMs` off the station's
// (negative: behind); `createdAt` of what is made is of that clock too. With `processing` set,
// a payment created is still being made, as a busy service works: its first request's answer is
// lost, each repeat of its key is answered 409, and neither the list nor a GET shows it until
// `finishProcessing()`. With `lateList` set, a payment created is made and answered as usual but
// the list shows it only after `showLate()`. `foreign(paymentId, value)` adds a payment newer than
// all others that carries the register's metadata {payment_id} with another amount.
// `silentAddress()` is the address of a listener that takes connections and never answers the
// TLS hello: nothing of a request can leave.
export class CardService {
  constructor({ key, cert }, { payAfterMs } = {}) {
    this.requests = [];
    this.payments = new Map();
    this.terminals = DEFAULT_TERMINALS;
    this.payAfterMs = payAfterMs;
    this.statusRequests = 0;
    this.refunds = new Map();
    this.keys = new Map();
    this.dropAnswers = 0;
    this.faults = [];
    this.held = [];
    this.clockApartMs = 0;
    this.server = createServer({ key, cert }, (req, res) => {
      res.setHeader("Date", new Date(Date.now() + this.clockApartMs).toUTCString());
      let body = "";
      req.on("data", (chunk) => (body += chunk));
      req.on("end", () => {
        this.requests.push({ method: req.method, path: req.url, headers: req.headers, body });
        // A long run would otherwise keep every request it ever saw.
        if (this.requests.length > 1000) this.requests.splice(0, this.requests.length - 1000);
        const key = req.headers["idempotency-key"];
        const fault = req.method === "POST" && this.faults.length > 0 ? this.faults.shift() : undefined;
        const seen = key !== undefined && this.keys.has(key);
        // `afterFaults` runs once the request that met the last fault has been dealt with.
        if (fault !== undefined && this.faults.length === 0 && this.afterFaults) {
          const then = this.afterFaults;
          this.afterFaults = undefined;
          res.once("close", then);
        }
        const inProcess = seen && this.payments.get(this.keys.get(key))?.processing === true;
        if ((fault === 409 && seen) || inProcess) {
          res.writeHead(409, { "Content-Type": "application/hal+json" });
          res.end(JSON.stringify({ status: 409, title: "Conflict", detail: "A request with this Idempotency-Key is currently being processed" }));
          return;
        }
        // The service's documented answer when the card supplier is down: nothing made or kept.
        if (fault === "supplier") {
          res.writeHead(503, { "Content-Type": "application/hal+json" });
          res.end(JSON.stringify({ status: 503, title: "Service Unavailable", detail: "The payment method supplier is currently unavailable" }));
          return;
        }
        if (fault === 503 || fault === 504) {
          res.writeHead(fault, { "Content-Type": "application/hal+json" });
          res.end(JSON.stringify({ status: fault, title: fault === 503 ? "Service Unavailable" : "Gateway Timeout" }));
          return;
        }
        const [status, answer] = this.answerKeyed(req.method, req.url, body, key);
        if (status === 201 && fault === "hold") {
          this.held.push(() => {
            res.writeHead(status, { "Content-Type": "application/hal+json" });
            res.end(JSON.stringify(answer));
          });
          return;
        }
        const processing = status === 201 && this.payments.get(answer.id)?.processing === true;
        if (status === 201 && (this.dropAnswers > 0 || fault === 0 || fault === 409 || processing)) {
          if (fault === undefined && !processing) this.dropAnswers--;
          req.socket.destroy();
          return;
        }
        res.writeHead(status, { "Content-Type": "application/hal+json" });
        res.end(answer === undefined ? "" : JSON.stringify(answer));
      });
    });
  }

  async listen() {
    this.server.listen(this.port ?? 0, "127.0.0.1");
    await once(this.server, "listening");
    this.port = this.server.address().port;
    return `https://127.0.0.1:${this.port}/v2`;
  }

  // No connection is taken any more: the port refuses it, as a shop whose line is down meets.
  async refuse() {
    this.server.closeAllConnections?.();
    await new Promise((done) => this.server.close(done));
  }

  async accept() {
    await this.listen();
  }

  others(n) {
    for (let i = 0; i < n; i++) {
      this.otherCount = (this.otherCount ?? 0) + 1;
      const id = `tr_other${this.otherCount}`;
      this.payments.set(id, {
        status: "paid",
        request: { amount: { currency: "CZK", value: "10.00" }, metadata: { order: id } },
        createdAt: this.now(),
      });
    }
  }

  madeAt(id, date) {
    this.payments.get(id).createdAt = date.toISOString();
  }

  // The service's clock now, as it dates what it makes.
  now() {
    return new Date(Date.now() + this.clockApartMs).toISOString();
  }

  finishProcessing() {
    for (const p of this.payments.values()) delete p.processing;
  }

  showLate() {
    for (const p of this.payments.values()) delete p.unlisted;
  }

  foreign(paymentId, value) {
    const id = `tr_foreign${this.payments.size + 1}`;
    this.payments.set(id, {
      status: "open",
      request: { amount: { currency: "CZK", value }, metadata: { payment_id: paymentId } },
      createdAt: this.now(),
    });
    return id;
  }

  async silentAddress() {
    this.silent ??= createNetServer(() => {});
    if (!this.silent.listening) {
      this.silent.listen(0, "127.0.0.1");
      await once(this.silent, "listening");
    }
    return `https://127.0.0.1:${this.silent.address().port}/v2`;
  }

  // Sends the answers held so far (to a register that may have gone meanwhile).
  releaseHeld() {
    for (const send of this.held.splice(0)) {
      try {
        send();
      } catch {
        // The connection went with the killed register.
      }
    }
  }

  // A create request under a key already seen is answered with what that key made.
  answerKeyed(method, path, body, key) {
    // A service that is down answers a repeat of a key with nothing better.
    if (this.down) return [503, { status: 503, title: "Service Unavailable" }];
    if (method === "POST" && key !== undefined && this.keys.has(key)) {
      const id = this.keys.get(key);
      if (this.payments.has(id)) return [201, { resource: "payment", id, status: this.payments.get(id).status }];
      const refund = this.refunds.get(id);
      return [201, { resource: "refund", id, amount: refund.request.amount, status: refund.status, paymentId: refund.paymentId }];
    }
    const [status, answer] = this.answer(method, path, body);
    if (method === "POST" && status === 201 && key !== undefined) this.keys.set(key, answer.id);
    return [status, answer];
  }

  answer(method, path, body) {
    // A service that is down answers nothing useful to anyone.
    if (this.down) return [503, { status: 503, title: "Service Unavailable" }];
    // A revoked or mistyped key: every request is refused, as the service refuses it.
    if (this.keyRefused)
      return [401, { status: 401, title: "Unauthorized", detail: "Missing authentication, or failed to authenticate" }];
    if (method === "GET" && path === "/v2/terminals")
      return [200, { count: this.terminals.length, _embedded: { terminals: this.terminals }, _links: {} }];
    if (method === "GET" && path === "/v2/methods")
      return [200, { count: 1, _embedded: { methods: [{ resource: "method", id: "pointofsale", description: "Point of sale" }] } }];
    if (method === "GET" && /^\/v2\/payments(\?.*)?$/.test(path)) {
      const query = new URLSearchParams(path.split("?")[1] ?? "");
      const limit = Math.min(250, Number(query.get("limit") ?? 50));
      const all = [...this.payments].reverse().filter(([, p]) => !p.processing && !p.unlisted);
      const from = query.has("from") ? all.findIndex(([id]) => id === query.get("from")) : 0;
      const page = from < 0 ? [] : all.slice(from, from + limit);
      const rest = from < 0 ? undefined : all[from + limit];
      const listed = page.map(([id, p]) => ({
        resource: "payment", id, status: p.status, amount: p.request.amount, metadata: p.request.metadata ?? null, createdAt: p.createdAt,
      }));
      const next = rest
        ? { href: `https://api.mollie.com/v2/payments?from=${rest[0]}&limit=${limit}`, type: "application/hal+json" }
        : null;
      return [200, { count: listed.length, _embedded: { payments: listed }, _links: { next } }];
    }
    const refundList = /^\/v2\/payments\/([A-Za-z0-9_]+)\/refunds(\?.*)?$/.exec(path);
    if (method === "GET" && refundList) {
      const listed = [...this.refunds].reverse().filter(([, r]) => r.paymentId === refundList[1]).map(([id, r]) => ({
        resource: "refund", id, status: r.status, amount: r.request.amount, paymentId: r.paymentId, metadata: r.request.metadata ?? null,
      }));
      return [200, { count: listed.length, _embedded: { refunds: listed } }];
    }
    if (method === "POST" && path === "/v2/payments") {
      if (typeof JSON.parse(body).redirectUrl !== "string")
        return [422, { status: 422, title: "Unprocessable Entity", detail: "The redirect URL is missing", field: "redirectUrl" }];
      const id = `tr_e2e${this.payments.size + 1}`;
      this.payments.set(id, {
        status: "open",
        request: JSON.parse(body),
        createdAt: this.now(),
        ...(this.processing ? { processing: true } : {}),
        ...(this.lateList ? { unlisted: true } : {}),
      });
      if (this.payAfterMs === 0) this.pay(id);
      else if (this.payAfterMs !== undefined) this.payments.get(id).payAt = Date.now() + this.payAfterMs;
      return [201, { resource: "payment", id, status: "open", amount: JSON.parse(body).amount }];
    }
    const refund = /^\/v2\/payments\/([A-Za-z0-9_]+)\/refunds(?:\/([A-Za-z0-9_]+))?$/.exec(path);
    if (method === "POST" && refund && !refund[2]) {
      if (this.refuseRefunds) return [422, this.refuseRefunds];
      const id = `re_e2e${this.refunds.size + 1}`;
      const request = JSON.parse(body);
      this.refunds.set(id, { paymentId: refund[1], status: "pending", request });
      return [201, { resource: "refund", id, amount: request.amount, status: "pending", paymentId: refund[1] }];
    }
    if (method === "DELETE" && refund && refund[2] && this.refunds.get(refund[2])?.paymentId === refund[1]) {
      if (this.keepRefunds)
        return [422, { status: 422, title: "Unprocessable Entity", detail: "The refund cannot be canceled" }];
      this.refunds.get(refund[2]).status = "canceled";
      return [204, undefined];
    }
    const match = /^\/v2\/payments\/([A-Za-z0-9_]+)$/.exec(path);
    if (method === "DELETE" && match && this.payments.has(match[1])) {
      const p = this.payments.get(match[1]);
      if (p.payAt !== undefined && p.status === "open" && Date.now() >= p.payAt) this.pay(match[1]);
      if (this.refuseCancel || p.status !== "open")
        return [422, { status: 422, title: "Unprocessable Entity", detail: "The payment cannot be cancelled" }];
      p.status = "canceled";
      return [200, { resource: "payment", id: match[1], status: "canceled" }];
    }
    if (method === "GET" && match && this.payments.has(match[1]) && !this.payments.get(match[1]).processing) {
      this.statusRequests++;
      const p = this.payments.get(match[1]);
      if (p.payAt !== undefined && p.status === "open" && Date.now() >= p.payAt) this.pay(match[1]);
      return [200, { resource: "payment", id: match[1], status: p.status, details: p.details }];
    }
    return [404, { status: 404, title: "Not Found" }];
  }

  pay(id) {
    Object.assign(this.payments.get(id), { status: "paid", details: { cardLabel: "Mastercard", maskedNumber: "**** **** **** 4242" } });
  }

  // The terminal declines the card.
  fail(id) {
    Object.assign(this.payments.get(id), { status: "failed" });
  }

  close() {
    this.server.closeAllConnections?.();
    this.server.close();
    this.silent?.close();
  }
}

// The bank API: every request is recorded by its path, and `respond(path)` decides the answer
// ({status, body}); by default it answers 200 with an empty object.
export class BankApi {
  constructor({ key, cert }) {
    this.requests = [];
    this.respond = () => ({ status: 200, body: "{}" });
    this.server = createServer({ key, cert }, (req, res) => {
      this.requests.push(req.url);
      const { status, body } = this.respond(req.url);
      res.writeHead(status, { "content-type": "application/json" });
      res.end(body);
    });
  }

  async listen() {
    this.server.listen(0, "127.0.0.1");
    await once(this.server, "listening");
    return `https://127.0.0.1:${this.server.address().port}`;
  }

  close() {
    this.server.closeAllConnections?.();
    this.server.close();
  }
}

/**
 * The bank API's own refusals, as its manual gives them, around `answer(url)`: a token it does not
 * know (or one not active) is answered 500, and a token asked again less than 30 seconds after
 * its previous request 409. `bookmarks` counts the requests of the "last" form, each of which
 * moves the bank's bookmark of what was downloaded.
 */
export function fioRules({ tokens, answer, spacingMs = 30_000 }) {
  const last = new Map();
  const rules = (url) => {
    const m = /^\/v1\/rest\/([a-z-]+)\/([^/]+)\//.exec(url);
    if (m?.[1] === "last") rules.bookmarks += 1;
    const token = m ? decodeURIComponent(m[2]) : "";
    if (!tokens.includes(token)) return { status: 500, body: "" };
    const now = Date.now();
    const previous = last.get(token);
    last.set(token, now);
    if (previous !== undefined && now - previous < spacingMs) return { status: 409, body: "" };
    return answer(url);
  };
  rules.bookmarks = 0;
  return rules;
}

// One "075" record of the statement's fixed-width layout, padded field by field; `code` is the
// accounting code (2 an incoming payment). Dates are DDMMYY.
export function gpcCredit({ document, amount, vs, name, date, code = "2" }) {
  const fields = [
    [0, 3, "075"], [3, 16, "0000002900123456"], [19, 16, "0000001234567890"], [35, 13, document],
    [48, 12, amount], [60, 1, code], [61, 10, vs], [71, 6, "000800"], [77, 4, "0308"], [81, 10, "0000000000"],
    [91, 6, date], [97, 20, name], [117, 1, "0"], [118, 4, "0203"], [122, 6, date],
  ];
  const line = Array(128).fill(" ");
  for (const [from, width, value] of fields) for (let i = 0; i < width; i++) line[from + i] = value[i] ?? " ";
  return line.join("");
}

/** A local day as the statement writes it, DDMMYY. */
export function gpcDate(d) {
  const two = (n) => String(n).padStart(2, "0");
  return `${two(d.getDate())}${two(d.getMonth() + 1)}${two(d.getFullYear() % 100)}`;
}

const WIN1250 = { "á": 0xe1, "í": 0xed, "ý": 0xfd, "ř": 0xf8, "Ř": 0xd8, "ž": 0x9e, "Š": 0x8a, "ť": 0x9d };
export const windows1250 = (text) => Buffer.from([...text].map((c) => WIN1250[c] ?? c.charCodeAt(0)));

// A bank API answer listing movements; each movement is given as {column number: value}, the
// way the bank's JSON names its fields (22 the id, 0 the date, 1 the amount, 14 the currency…).
export function fioStatement(movements) {
  const transaction = movements.map((m) =>
    Object.fromEntries(Object.entries(m).map(([n, value]) => [`column${n}`, { value, name: "x", id: 0 }])),
  );
  return JSON.stringify({ accountStatement: { info: {}, transactionList: { transaction } } });
}
