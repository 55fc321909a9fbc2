// A loopback stand-in of the card-payment service for end-to-end runs: an HTTPS server on
// 127.0.0.1 with a certificate of a throw-away CA made by openssl. The test build reads its
// address (POS_TEST_MOLLIE_URL) and the CA's file (POS_TEST_CA_FILE) at start-up, the polling
// task's client included.
import { execFileSync } from "node:child_process";
import { once } from "node:events";
import { readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:https";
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

// The service as far as the register uses it: terminals, methods, payments and their states.
// With `payAfterMs` every payment reads as paid that long after it was started, as if the
// customer had tapped the card (0: at once).
export class CardService {
  constructor({ key, cert }, { payAfterMs } = {}) {
    this.requests = [];
    this.payments = new Map();
    this.payAfterMs = payAfterMs;
    this.statusRequests = 0;
    this.server = createServer({ key, cert }, (req, res) => {
      let body = "";
      req.on("data", (chunk) => (body += chunk));
      req.on("end", () => {
        this.requests.push({ method: req.method, path: req.url, headers: req.headers, body });
        // A long run would otherwise keep every request it ever saw.
        if (this.requests.length > 1000) this.requests.splice(0, this.requests.length - 1000);
        const [status, answer] = this.answer(req.method, req.url, body);
        res.writeHead(status, { "Content-Type": "application/hal+json" });
        res.end(answer === undefined ? "" : JSON.stringify(answer));
      });
    });
  }

  async listen() {
    this.server.listen(0, "127.0.0.1");
    await once(this.server, "listening");
    return `https://127.0.0.1:${this.server.address().port}/v2`;
  }

  answer(method, path, body) {
    if (method === "GET" && path === "/v2/terminals")
      return [200, { count: 2, _embedded: { terminals: [
        { resource: "terminal", id: "term_7Mh2Lq", brand: "PAX", description: "Pokladna 1", status: "active" },
        { resource: "terminal", id: "term_9Xy0Zz", brand: "PAX", description: "Sklad", status: "inactive" },
      ] }, _links: {} }];
    if (method === "GET" && path === "/v2/methods")
      return [200, { count: 1, _embedded: { methods: [{ resource: "method", id: "pointofsale", description: "Point of sale" }] } }];
    if (method === "POST" && path === "/v2/payments") {
      const id = `tr_e2e${this.payments.size + 1}`;
      this.payments.set(id, { status: "open", request: JSON.parse(body) });
      if (this.payAfterMs === 0) this.pay(id);
      else if (this.payAfterMs !== undefined) this.payments.get(id).payAt = Date.now() + this.payAfterMs;
      return [201, { resource: "payment", id, status: "open", amount: JSON.parse(body).amount }];
    }
    const match = /^\/v2\/payments\/([A-Za-z0-9_]+)$/.exec(path);
    if (method === "GET" && match && this.payments.has(match[1])) {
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

  close() {
    this.server.closeAllConnections?.();
    this.server.close();
  }
}
