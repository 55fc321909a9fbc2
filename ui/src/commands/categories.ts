import { queryOptions } from "@tanstack/react-query";
import { z } from "zod";
import { commands } from "../bindings";
import { CategoryIdSchema } from "./ids";
import { wrapCommand } from "./wrap";

export const CategorySchema = z.object({
  id: CategoryIdSchema,
  name: z.string().min(1, "Název kategorie nesmí být prázdný"),
  color: z.string().nullable(),
});
export type Category = z.infer<typeof CategorySchema>;

export const getCategories = wrapCommand(commands.getCategories, z.array(CategorySchema));
export const addCategory = wrapCommand(commands.addCategory, CategorySchema);
export const updateCategory = wrapCommand(commands.updateCategory, CategorySchema);
export const deleteCategory = wrapCommand(commands.deleteCategory, z.null());

export const categoriesQuery = queryOptions({ queryKey: ["categories"], queryFn: () => getCategories() });
