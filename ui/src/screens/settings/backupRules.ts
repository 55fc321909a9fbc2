// Texts of the backup and audit screens that depend only on their input: file sizes, the
// default names the save dialogs propose and the dates shown for automatic backups.
import dayjs from "dayjs";

const SIZE_UNITS = ["B", "KB", "MB", "GB"] as const;

/** 1536 → "1.50 KB"; 0 → "0 B". Sizes past the last unit stay in gigabytes. */
export function formatSize(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes <= 0) return "0 B";
  const k = 1024;
  const i = Math.min(SIZE_UNITS.length - 1, Math.max(0, Math.floor(Math.log(bytes) / Math.log(k))));
  return `${(bytes / k ** i).toFixed(2)} ${SIZE_UNITS[i]}`;
}

/** The name the export's save dialog proposes, stamped with the local time of `now`. */
export function backupExportDefaultPath(now: Date): string {
  return `pos-backup-${dayjs(now).format("YYYY-MM-DD_HHmm")}.db`;
}

/** The names the audit exports propose: the same stamp for both formats. */
export function auditExportDefaultPath(now: Date, extension: "db" | "json"): string {
  return `audit_export_${dayjs(now).format("YYYY-MM-DD_HH-mm")}.${extension}`;
}

/** A backup's creation time in local time; the back end sends empty text when the file system has none. */
export function formatBackupDate(createdAt: string): string {
  if (createdAt.trim() === "") return "Neznámé";
  const at = dayjs(createdAt);
  return at.isValid() ? at.format("DD.MM.YYYY HH:mm:ss") : "Neznámé";
}

export type AuditSeverityColor = "red" | "orange" | "blue";

/** CRITICAL red, WARN orange, anything else blue; the back end's case does not matter. */
export function severityColor(severity: string): AuditSeverityColor {
  switch (severity.toUpperCase()) {
    case "CRITICAL":
      return "red";
    case "WARN":
      return "orange";
    default:
      return "blue";
  }
}

/** "HMAC: " and the first 16 characters of the entry's hash. */
export function hashPreview(hash: string): string {
  return `HMAC: ${hash.slice(0, 16)}...`;
}
