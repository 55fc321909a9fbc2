#!/usr/bin/env node
// Turns the built front end (the Vite output folder) into what the window shell compiles in:
//
//   <out>/files/<path>          every file of the folder, Brotli-compressed (same relative path)
//   <out>/<name>.gresource.xml  the GResource manifest of those files under --prefix
//   <out>/<name>.cpp            the bundle description: resource accessor, content security
//                               policy of the page (with the script hashes), file count
//   <out>/<name>.json           the same facts for tests and tooling (paths, hashes)
//
// Every script module (.js/.mjs) and every inline <script> of index.html gets a
// 'sha256-<base64>' source in script-src, computed over the uncompressed bytes.
//
// Usage: node embed-assets.mjs --dist <folder> --out <folder> --name <c identifier>
//                              --prefix </resource/prefix> [--namespace pos::shell]
// A missing or empty --dist folder gives an empty bundle: the build still links, and the
// shell answers every request with "not found".
import { createHash } from "node:crypto";
import { constants, brotliCompressSync } from "node:zlib";
import fs from "node:fs";
import path from "node:path";

function parseArgs(argv) {
  const out = { namespace: "pos::shell" };
  for (let i = 0; i < argv.length; i += 2) {
    const key = argv[i];
    const value = argv[i + 1];
    if (!key.startsWith("--") || value === undefined) throw new Error(`bad argument ${key}`);
    out[key.slice(2)] = value;
  }
  for (const required of ["dist", "out", "name", "prefix"]) {
    if (!out[required]) throw new Error(`missing --${required}`);
  }
  if (!/^[A-Za-z_][A-Za-z0-9_]*$/.test(out.name)) throw new Error(`--name must be a C identifier`);
  if (!out.prefix.startsWith("/") || out.prefix.endsWith("/")) throw new Error(`--prefix must be /like/this`);
  return out;
}

// The page's policy; script hashes are appended to script-src. WebSockets may reach the
// loopback host on any port; no IPv6 literal ([::1]) there: a CSP host source cannot hold one,
// and WebKit reports it as an invalid source on every load.
const POLICY = [
  ["default-src", "'self'"],
  ["script-src", "'self' 'unsafe-inline'"],
  ["style-src", "'self' 'unsafe-inline'"],
  ["img-src", "'self' data:"],
  ["connect-src", "'self' ipc: ws://localhost:* ws://127.0.0.1:*"],
  ["font-src", "'self' data:"],
];

function walk(root) {
  const files = [];
  const visit = (dir) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, entry.name);
      if (entry.isDirectory()) visit(full);
      else if (entry.isFile()) files.push(path.relative(root, full).split(path.sep).join("/"));
    }
  };
  if (fs.existsSync(root)) visit(root);
  return files.sort();
}

const sha256 = (bytes) => `'sha256-${createHash("sha256").update(bytes).digest("base64")}'`;

// Inline scripts of the page: <script> elements without a src attribute. The hash covers the
// exact text between the tags, as the browser sees it.
function inlineScripts(html) {
  const found = [];
  const re = /<script\b([^>]*)>([\s\S]*?)<\/script\s*>/gi;
  for (const m of html.matchAll(re)) {
    if (/\bsrc\s*=/i.test(m[1])) continue;
    if (/\btype\s*=\s*["']?(application\/json|application\/ld\+json|importmap|text\/template)/i.test(m[1])) continue;
    found.push(m[2]);
  }
  return found;
}

const xmlEscape = (s) => s.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");
const cString = (s) => JSON.stringify(s); // ASCII-only texts here; JSON escapes are valid C escapes for them

function writeIfChanged(file, content) {
  if (fs.existsSync(file) && Buffer.compare(fs.readFileSync(file), Buffer.from(content)) === 0) return;
  fs.writeFileSync(file, content);
}

function main() {
  const args = parseArgs(process.argv.slice(2));
  const dist = path.resolve(args.dist);
  const out = path.resolve(args.out);
  const filesDir = path.join(out, "files");
  fs.rmSync(filesDir, { recursive: true, force: true });
  fs.mkdirSync(filesDir, { recursive: true });

  const files = walk(dist);
  const hashes = [];
  const scripts = [];
  for (const rel of files) {
    if (!/^[A-Za-z0-9._\-/]+$/.test(rel)) throw new Error(`unexpected file name in ${dist}: ${rel}`);
    const bytes = fs.readFileSync(path.join(dist, rel));
    if (/\.m?js$/.test(rel)) {
      scripts.push(rel);
      hashes.push(sha256(bytes));
    }
    if (rel === "index.html") {
      for (const text of inlineScripts(bytes.toString("utf8"))) hashes.push(sha256(Buffer.from(text, "utf8")));
    }
    const compressed = brotliCompressSync(bytes, {
      params: {
        [constants.BROTLI_PARAM_QUALITY]: 11,
        [constants.BROTLI_PARAM_SIZE_HINT]: bytes.length,
        [constants.BROTLI_PARAM_MODE]: /\.(png|jpe?g|gif|webp|woff2?)$/.test(rel)
          ? constants.BROTLI_MODE_GENERIC
          : constants.BROTLI_MODE_TEXT,
      },
    });
    const target = path.join(filesDir, rel);
    fs.mkdirSync(path.dirname(target), { recursive: true });
    fs.writeFileSync(target, compressed);
  }

  const csp = POLICY.map(([directive, sources]) =>
    directive === "script-src" && hashes.length ? `${directive} ${sources} ${hashes.join(" ")}` : `${directive} ${sources}`,
  ).join("; ");

  const xml =
    `<?xml version="1.0" encoding="UTF-8"?>\n<gresources>\n  <gresource prefix="${xmlEscape(args.prefix)}">\n` +
    files.map((rel) => `    <file alias="${xmlEscape(rel)}">files/${xmlEscape(rel)}</file>\n`).join("") +
    `  </gresource>\n</gresources>\n`;
  writeIfChanged(path.join(out, `${args.name}.gresource.xml`), xml);

  const cpp = `// Generated by tools/embed-assets.mjs from ${path.basename(dist)}; do not edit.
#include "shell/assets.hpp"

extern "C" GResource* pos_${args.name}_get_resource(void);

namespace ${args.namespace} {

const AssetBundle& ${args.name}() {
    static const AssetBundle bundle{
        pos_${args.name}_get_resource,
        ${cString(args.prefix)},
        ${cString(csp)},
        ${files.length},
        ${scripts.length},
        ${hashes.length},
    };
    return bundle;
}

}  // namespace ${args.namespace}
`;
  writeIfChanged(path.join(out, `${args.name}.cpp`), cpp);

  const manifest = { prefix: args.prefix, files, scripts, scriptHashes: hashes, csp };
  writeIfChanged(path.join(out, `${args.name}.json`), JSON.stringify(manifest, null, 2) + "\n");
}

try {
  main();
} catch (e) {
  console.error(`embed-assets: ${e.message}`);
  process.exit(1);
}
