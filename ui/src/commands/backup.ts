// Backups of the main database. A backup record that fails its check throws the schema's own
// error.
import { z } from "zod";
import { commands } from "../bindings";
import { unit, unwrap } from "./wrap";

export const BackupSchema = z.object({ filename: z.string(), path: z.string(), sizeBytes: z.number(), createdAt: z.string() });
export type Backup = z.infer<typeof BackupSchema>;

export const listAutoBackups = (): Promise<Backup[]> => unwrap(commands.listAutoBackups(), z.array(BackupSchema));
export const triggerAutoBackup = (): Promise<Backup> => unwrap(commands.triggerAutoBackup(), BackupSchema);
export const createBackupExport = (targetPath: string) => unit(commands.createBackupExport(targetPath));
export const restoreBackupImport = (backupPath: string) => unit(commands.restoreBackupImport(backupPath));
