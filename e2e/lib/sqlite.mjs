// Every read or write a suite makes on a register's databases from outside the program goes
// through the sqlite3 shell here. The register may hold its write lock at that moment (a
// shift's writer, a sync in the background): the shell then waits for it, as the register's
// own connections do, instead of failing on "database is locked" on a busy machine.
import { execFileSync } from "node:child_process";

export const BUSY_TIMEOUT_MS = 10_000;

// Runs `sql` (one or more statements, or the shell's dot-commands) on the database `file` and
// gives what the shell printed. `readonly` opens the file read-only; `bail` stops at
// the first failing statement (a failure is thrown either way, with the shell's message).
export function sqlite(file, sql, { readonly = false } = {}) {
  const args = ["-bail", "-noheader", "-list", "-cmd", `.timeout ${BUSY_TIMEOUT_MS}`];
  if (readonly) args.unshift("-readonly");
  return execFileSync("sqlite3", [...args, file], {
    input: sql,
    encoding: "utf8",
    maxBuffer: 256 * 1024 * 1024,
  });
}
