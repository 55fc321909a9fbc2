import { queryOptions } from "@tanstack/react-query";
import { z } from "zod";
import { commands } from "../bindings";
import { LegalDocumentIdSchema } from "./ids";
import { wrapCommand } from "./wrap";

export const LegalDocumentSchema = z.object({
  id: LegalDocumentIdSchema,
  name: z.string().min(1, "Název je povinný"),
  retentionDays: z.number().int().min(0, "Počet dnů musí být nezáporný"),
  isDefault: z.boolean(),
  isArchived: z.boolean(),
  createdAt: z.string(),
});
export type LegalDocument = z.infer<typeof LegalDocumentSchema>;

export const getLegalDocuments = wrapCommand(commands.getLegalDocuments, z.array(LegalDocumentSchema));
export const addLegalDocument = wrapCommand(commands.addLegalDocument, LegalDocumentSchema);
export const updateLegalDocument = wrapCommand(commands.updateLegalDocument, LegalDocumentSchema);
export const archiveLegalDocument = wrapCommand(commands.archiveLegalDocument, z.null());

export const legalDocumentsQuery = queryOptions({
  queryKey: ["legal-documents"],
  queryFn: () => getLegalDocuments(),
});
