// Texts of the backup and audit screens that depend only on their input: the counts, the
// default names the save dialogs propose and the dates shown for automatic backups. Sizes are
// written by the page's formatter.
import dayjs from "dayjs";
import type { Formatter } from "../../shell/formatters";

export const BACKUPS = { one: "záloha", few: "zálohy", other: "záloh" };

/**
 * The verification's sentence of a sound chain, its words agreeing with the count: "Jediný
 * záznam … má", "Všechny 3 záznamy … mají", "Všech 5 záznamů … má". The file name comes between
 * its two parts.
 */
export function soundChainText(total: number, fmt: Pick<Formatter, "plural">): { lead: string; rest: string } {
  const lead = fmt.plural(total, {
    one: "Jediný záznam v databázi ",
    few: `Všechny ${total} záznamy v databázi `,
    other: `Všech ${total} záznamů v databázi `,
  });
  const verb = fmt.plural(total, { one: "má", few: "mají", other: "má" });
  return {
    lead,
    rest: ` ${verb} platný kryptografický HMAC podpis a odpovídající sekvenci. Žádná neoprávněná modifikace nebyla detekována.`,
  };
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

/** What a restore is about to replace, as the confirmation reads it before the operator confirms. */
export type RestoreReplaces = {
  /** The open shift's number, when the register holds one. */
  openShift: string | null;
  /** The number of the newest sale or refund in the current database. */
  lastDocument: string | null;
  /** What the chosen file holds, once read: the time of its last document (null when it holds none). */
  backupContents: { lastDocumentAt: string | null } | null;
  /**
   * The chosen file's own time (its modification time): the moment it was written or copied, which
   * for a backup copied to this PC says nothing of what it holds.
   */
  backupFileAt: string | null;
};

/** The lead of the confirmation: the backup dated by what it holds, the file's time only beside it. */
function backupDateLine(r: RestoreReplaces): string | null {
  const file = r.backupFileAt === null ? "" : ` (čas souboru zálohy: ${formatBackupDate(r.backupFileAt)})`;
  if (r.backupContents !== null) {
    if (r.backupContents.lastDocumentAt === null) return `Záloha neobsahuje žádný doklad${file}.`;
    return `Poslední doklad zálohy je z ${formatBackupDate(r.backupContents.lastDocumentAt)}: vše, co vzniklo později, bude nahrazeno${file}.`;
  }
  if (r.backupFileAt === null) return null;
  return `Čas souboru zálohy: ${formatBackupDate(r.backupFileAt)} (u zkopírované zálohy je to čas kopírování, ne stáří dat).`;
}

/** The confirmation's sentences on what the restore replaces; none when nothing is known. */
export function restoreReplacesLines(r: RestoreReplaces): string[] {
  const lines: string[] = [];
  const dated = backupDateLine(r);
  if (dated !== null) lines.push(dated);
  const since = r.lastDocument === null ? "" : ` (poslední doklad ${r.lastDocument})`;
  if (r.openShift !== null)
    lines.push(`Otevřená směna ${r.openShift} a všechny doklady vystavené od vytvoření zálohy${since} budou nahrazeny stavem ze zálohy.`);
  else if (r.lastDocument !== null)
    lines.push(`Všechny doklady vystavené od vytvoření zálohy${since} budou nahrazeny stavem ze zálohy.`);
  return lines;
}

/** What the chosen backup holds, as the restore's confirmation names it. */
export type BackupHolds = {
  lastSaleNumber: string | null;
  lastSaleAt: string | null;
  lastRefundNumber: string | null;
  lastRefundAt: string | null;
};

/** The confirmation's sentences on the last sale and refund the backup holds. */
export function backupHoldsLines(b: BackupHolds): string[] {
  const at = (time: string | null) => (time === null ? "" : ` z ${formatBackupDate(time)}`);
  return [
    b.lastSaleNumber === null
      ? "Záloha neobsahuje žádný prodej."
      : `Poslední prodej v záloze: ${b.lastSaleNumber}${at(b.lastSaleAt)}.`,
    b.lastRefundNumber === null
      ? "Záloha neobsahuje žádnou vratku."
      : `Poslední vratka v záloze: ${b.lastRefundNumber}${at(b.lastRefundAt)}.`,
  ];
}

/** What the register could not vouch for (a restore, or a trail it could not read), as it tells the manager until he has checked. */
export type RestoreNotice = { reason: string; backupUntil: string | null; trailFrom: string | null };

const CHECK_THE_NUMBERS =
  "Zkontrolujte poslední vydané (papírové) doklady, případně zvyšte čísla řad v Nastavení → Číselné řady a kontrolu potvrďte.";

/** The notice's text, each reason in its own words (only a restore's speaks of a backup); the times in local time. */
export function restoreNoticeText(n: RestoreNotice): string {
  if (n.reason === "TRAIL_UNREADABLE")
    return `Auditní log se nepodařilo přečíst, a čísla již vydaných dokladů proto nebylo možné podle něj ověřit; řady pokračují podle databáze pokladny. Do kontroly pokladna nevystaví žádný doklad. ${CHECK_THE_NUMBERS}`;
  const until = n.backupUntil === null ? "" : ` (poslední doklad zálohy je z ${formatBackupDate(n.backupUntil)})`;
  const from = n.trailFrom === null ? "" : ` Auditní log začíná až ${formatBackupDate(n.trailFrom)}.`;
  return `Doklady vystavené po vytvoření obnovené zálohy${until} v pokladně nejsou.${from} Do kontroly pokladna nevystaví žádný doklad. ${CHECK_THE_NUMBERS}`;
}

/** What the register tells everyone at it while the notice stands: why nothing is numbered, who ends it. */
export function registerNoticeText(n: RestoreNotice): string {
  const why =
    n.reason === "TRAIL_UNREADABLE"
      ? "Auditní log se nepodařilo přečíst, a čísla dokladů proto nejsou ověřena"
      : "Po obnově zálohy chybí v pokladně doklady vystavené po jejím vytvoření, a čísla dokladů proto nejsou ověřena";
  return `${why}: prodej, vratku, pohyb hotovosti ani otevření či uzavření směny teď nelze uložit, aby se číslo už vydaného dokladu nepoužilo znovu. Vedoucí musí nejprve zkontrolovat čísla dokladů v Nastavení → Číselné řady a kontrolu potvrdit.`;
}

/** Where the trail starts, said beside a sound chain; an earlier trail missing is said so. */
export function trailStartText(first: { timestamp: string; action: string }[]): string | null {
  if (first.length === 0) return null;
  const since = formatBackupDate(first[0].timestamp);
  if (first.some((e) => e.action === "AUDIT_TRAIL_MISSING"))
    return `Předchozí auditní log chybí: tento log začíná ${since}, starší události a doklady v něm zapsány nejsou.`;
  return `Auditní log je veden od ${since}.`;
}
