import { queryOptions } from "@tanstack/react-query";
import { z } from "zod";
import { commands, type CreateUserDto, type UpdateUserDto } from "../bindings";
import { UserIdSchema, type UserId } from "./ids";
import { plain } from "./wrap";

export const UserRoleSchema = z.enum(["CASHIER", "MANAGER"]);
export type UserRole = z.infer<typeof UserRoleSchema>;

export const UserSchema = z.object({
  id: UserIdSchema,
  name: z.string(),
  role: UserRoleSchema,
  isArchived: z.boolean().default(false),
});
export type User = z.infer<typeof UserSchema>;

const P = "Validation error: ";

export const getUsers = () => plain(commands.getUsers(), z.array(UserSchema), P);
export const addUser = (data: CreateUserDto) => plain(commands.addUser(data), UserSchema, P);
export const archiveUser = (id: UserId) => plain(commands.archiveUser(id), UserSchema, P);
export const updateUser = (id: UserId, data: UpdateUserDto) => plain(commands.updateUser(id, data), UserSchema, P);
export const updateUserProfile = (id: UserId, name: string) =>
  plain(commands.updateUserProfile(id, name), UserSchema, P);
export const changeUserPin = (id: UserId, currentPin: string, newPin: string) =>
  plain(commands.changeUserPin(id, currentPin, newPin), UserSchema, P);

export const usersQuery = queryOptions({ queryKey: ["users"], queryFn: getUsers });
