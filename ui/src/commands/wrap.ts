// Every answer of a command is unwrapped by `unwrap`: a refusal becomes a thrown error, and the
// data is checked against its schema before any screen sees it. The helpers below are the few
// styles the modules use; they differ only in which error they throw.
import { z } from "zod";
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

export type UnwrapOptions<R, T> = {
  /** The error thrown for the back end's refusal; a plain Error with its text when absent. */
  refused?: (error: string) => Error;
  /** What a result that fails the schema gives; the schema's own error is thrown when absent. */
  invalid?: (error: z.ZodError, data: R) => T;
};

export async function unwrap<R, S extends z.ZodType>(
  call: Promise<CommandResult<R>>,
  schema: S,
  options: UnwrapOptions<R, z.output<S>> = {},
): Promise<z.output<S>> {
  const result = await call;
  if (result.status === "error") throw options.refused ? options.refused(result.error) : new Error(result.error);
  const parsed = schema.safeParse(result.data);
  if (parsed.success) return parsed.data;
  if (options.invalid) return options.invalid(parsed.error, result.data);
  throw parsed.error;
}

export function wrapCommand<A extends unknown[], R, S extends z.ZodType>(
  binding: (...args: A) => Promise<CommandResult<R>>,
  schema: S,
): (...args: A) => Promise<z.output<S>> {
  return (...args: A) =>
    unwrap(binding(...args), schema, {
      refused: (error) => new CommandExecutionError(error),
      invalid: (error) => {
        throw new ValidationError(error);
      },
    });
}

/** The older hand-written style: the error text as a plain Error, the check named by `prefix`. */
export function plain<R, S extends z.ZodType>(
  call: Promise<CommandResult<R>>,
  schema: S,
  prefix: string,
): Promise<z.output<S>> {
  return unwrap(call, schema, {
    invalid: (error) => {
      throw new Error(`${prefix}${error.message}`);
    },
  });
}

/** Passed on as the back end gave it. */
export function unchecked<R>(call: Promise<CommandResult<R>>): Promise<R> {
  return unwrap(call, z.custom<R>());
}

/** A command that gives nothing worth checking: only its failure matters. */
export async function unit<R>(call: Promise<CommandResult<R>>): Promise<void> {
  await unchecked(call);
}
