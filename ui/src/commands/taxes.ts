import { queryOptions } from "@tanstack/react-query";
import { z } from "zod";
import { commands } from "../bindings";
import { TaxIdSchema } from "./ids";
import { wrapCommand } from "./wrap";

export const TaxSchema = z.object({ id: TaxIdSchema, name: z.string(), rate: z.number() });
export type Tax = z.infer<typeof TaxSchema>;

export const getTaxes = wrapCommand(commands.getTaxes, z.array(TaxSchema));
export const addTax = wrapCommand(commands.addTax, TaxSchema);
export const updateTax = wrapCommand(commands.updateTax, TaxSchema);
export const deleteTax = wrapCommand(commands.deleteTax, z.null());

export const taxesQuery = queryOptions({ queryKey: ["taxes"], queryFn: () => getTaxes() });
