import type { z } from "zod";
import type { CommandResult } from "../bindings";

/** The back end refused the call; the message is its error text, unchanged. */
export class CommandExecutionError extends Error {
  readonly error: unknown;
  constructor(error: unknown) {
    super(typeof error === "string" ? error : JSON.stringify(error));
    this.name = "CommandExecutionError";
    this.error = error;
  }
}

/** The back end answered something this page does not accept. */
export class ValidationError extends Error {
  readonly cause: z.ZodError;
  constructor(cause: z.ZodError) {
    super(`Chyba validace: ${cause.message}`);
    this.name = "ValidationError";
    this.cause = cause;
  }
}

export function wrapCommand<A extends unknown[], R, S extends z.ZodType>(
  binding: (...args: A) => Promise<CommandResult<R>>,
  schema: S,
): (...args: A) => Promise<z.output<S>> {
  return async (...args: A) => {
    const result = await binding(...args);
    if (result.status === "error") throw new CommandExecutionError(result.error);
    const parsed = schema.safeParse(result.data);
    if (!parsed.success) throw new ValidationError(parsed.error);
    return parsed.data;
  };
}

/** The older hand-written style: the error text as a plain Error, the check named by `prefix`. */
export async function plain<R, S extends z.ZodType>(
  call: Promise<CommandResult<R>>,
  schema: S,
  prefix: string,
): Promise<z.output<S>> {
  const result = await call;
  if (result.status === "error") throw new Error(result.error);
  const parsed = schema.safeParse(result.data);
  if (!parsed.success) throw new Error(`${prefix}${parsed.error.message}`);
  return parsed.data;
}

/** A command that gives nothing worth checking: only its failure matters. */
export async function unit<R>(call: Promise<CommandResult<R>>): Promise<void> {
  const result = await call;
  if (result.status === "error") throw new Error(result.error);
}

/** Passed on as the back end gave it. */
export async function unchecked<R>(call: Promise<CommandResult<R>>): Promise<R> {
  const result = await call;
  if (result.status === "error") throw new Error(result.error);
  return result.data;
}
