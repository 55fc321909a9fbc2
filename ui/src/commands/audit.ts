// The audit trail as its screen reads it. A row or result this page does not understand is
// logged and shown as it came, so one odd entry cannot hide the trail.
import { z } from "zod";
import { commands } from "../bindings";
import { logError } from "./logger";
import { unwrap } from "./wrap";

export const AUDIT_PAGE_LIMIT = 100;
export const AUDIT_PAGE_OFFSET = 0;

export const AuditEntrySchema = z.object({
  id: z.string(),
  sequence_number: z.number(),
  timestamp: z.string(),
  user_id: z.string().nullish(),
  user_name: z.string().nullish(),
  action: z.string(),
  severity: z.string().transform((s) => s.toUpperCase()),
  details_json: z.string().nullish(),
  prev_hash: z.string(),
  hash: z.string(),
});
export type AuditEntry = z.infer<typeof AuditEntrySchema>;

export const AuditVerificationSchema = z.object({
  is_valid: z.boolean(),
  total_records: z.number(),
  first_corrupted_sequence: z.number().nullish(),
  error_message: z.string().nullish(),
});
export type AuditVerification = z.infer<typeof AuditVerificationSchema>;

// A refusal is logged under the command's name before it fails the query.
const refusedBy = (name: string) => (error: string) => {
  logError(`${name} command error: ${error}`);
  return new Error(error);
};

export const listAuditLogs = (): Promise<AuditEntry[]> =>
  unwrap(commands.listAuditLogs(AUDIT_PAGE_LIMIT, AUDIT_PAGE_OFFSET), z.array(AuditEntrySchema), {
    refused: refusedBy("listAuditLogs"),
    invalid: (error, data) => {
      logError(`Audit log entries failed validation (listAuditLogs): ${error.message}`);
      return ((data ?? []) as unknown[]).map((row) => {
        const r = row as Partial<AuditEntry> & { severity?: unknown };
        return { ...r, severity: String(r.severity ?? "").toUpperCase() } as AuditEntry;
      });
    },
  });

/**
 * The trail's first entries, oldest first: where it starts, and whether it began without its
 * predecessor (said right after the first start entry: genesis, start, then that entry).
 */
export const listFirstAuditLogs = (total: number): Promise<AuditEntry[]> => {
  const count = Math.min(3, Math.max(total, 0));
  return unwrap(commands.listAuditLogs(count, Math.max(total - count, 0)), z.array(AuditEntrySchema), {
    refused: refusedBy("listAuditLogs"),
  }).then((rows) => [...rows].reverse());
};

export const verifyAuditLog = (): Promise<AuditVerification> =>
  unwrap(commands.verifyAuditLog(), AuditVerificationSchema, {
    refused: refusedBy("verifyAuditLog"),
    invalid: (error, data) => {
      logError(`Audit verification failed validation (verifyAuditLog): ${error.message}`);
      return data as AuditVerification;
    },
  });

export const getHardwareInfo = (): Promise<string> =>
  unwrap(commands.getHardwareInfo(), z.string(), {
    refused: refusedBy("getHardwareInfo"),
    invalid: (error, data) => {
      logError(`Hardware identifier failed validation (getHardwareInfo): ${error.message}`);
      return String(data);
    },
  });

export const exportAuditDb = async (targetPath: string): Promise<void> => {
  await unwrap(commands.exportAuditDb(targetPath), z.unknown(), { refused: refusedBy("exportAuditDb") });
};
export const exportAuditJson = async (targetPath: string): Promise<void> => {
  await unwrap(commands.exportAuditJson(targetPath), z.unknown(), { refused: refusedBy("exportAuditJson") });
};
