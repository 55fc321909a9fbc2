// Print jobs of a test build: the capture device (the folder POS_TEST_PRINTER_CAPTURE names)
// keeps each job as one file; they are read back with a decoder written from the printer's Star
// Line Mode command set, which refuses any byte it does not know.
import assert from "node:assert/strict";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { waitFor } from "./harness.mjs";

// A job as a transcript: [INIT], [ALIGN C|L], [QR m2 c6 M "data"], [CUT], [DRAWER] and text lines.
export function decode(bytes) {
  const lines = [];
  const qr = { model: -1, cell: -1, level: -1, data: null };
  let text = "";
  let i = 0;
  const at = (...seq) => seq.every((b, k) => bytes[i + k] === b);
  while (i < bytes.length) {
    const b = bytes[i];
    if (b === 0x0a) {
      lines.push(text);
      text = "";
      i += 1;
    } else if (b >= 0x20 && b < 0x7f) {
      text += String.fromCharCode(b);
      i += 1;
    } else {
      assert.equal(text, "", `text without its line feed before byte ${i}`);
      if (b === 0x07) {
        lines.push("[DRAWER]");
        i += 1;
      } else if (at(0x1b, 0x40)) {
        lines.push("[INIT]");
        i += 2;
      } else if (at(0x1b, 0x64, 0x02)) {
        lines.push("[CUT]");
        i += 3;
      } else if (at(0x1b, 0x1d, 0x61) && bytes[i + 3] <= 1) {
        lines.push(bytes[i + 3] === 1 ? "[ALIGN C]" : "[ALIGN L]");
        i += 4;
      } else if (at(0x1b, 0x1d, 0x79, 0x53) && [0x30, 0x31, 0x32].includes(bytes[i + 4])) {
        qr[{ 0x30: "model", 0x31: "level", 0x32: "cell" }[bytes[i + 4]]] = bytes[i + 5];
        i += 6;
      } else if (at(0x1b, 0x1d, 0x79, 0x44, 0x31, 0x00)) {
        const n = bytes[i + 6] + 256 * bytes[i + 7];
        qr.data = Buffer.from(bytes.slice(i + 8, i + 8 + n)).toString("latin1");
        assert.equal(qr.data.length, n, "QR data cut short");
        i += 8 + n;
      } else if (at(0x1b, 0x1d, 0x79, 0x50)) {
        assert.notEqual(qr.data, null, "QR printed without data");
        lines.push(`[QR m${qr.model} c${qr.cell} ${"LMQH"[qr.level]} ${JSON.stringify(qr.data)}]`);
        qr.data = null;
        i += 4;
      } else {
        assert.fail(`unknown byte 0x${b.toString(16)} at ${i}`);
      }
    }
  }
  assert.equal(text, "", "text without its line feed at the end");
  return lines;
}

// The jobs printed into `folder` since the reader's last call, decoded.
export function jobReader(folder) {
  let seen = 0;
  return () => {
    const files = existsSync(folder)
      ? readdirSync(folder)
          .filter((f) => /^job-\d+\.bin$/.test(f))
          .sort()
      : [];
    const fresh = files.slice(seen);
    seen = files.length;
    return fresh.map((f) => decode([...readFileSync(join(folder, f))]));
  };
}

// The next jobs that `jobs` (a jobReader) finds, waited for: their transcripts, one after another.
export function nextJob(jobs, { timeoutMs }) {
  return waitFor(
    () => {
      const fresh = jobs();
      return fresh.length > 0 ? fresh.join("\n") : undefined;
    },
    { timeoutMs, what: "a print job" },
  );
}
