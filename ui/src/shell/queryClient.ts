// The page's request cache. How a failed change is reported is decided here, once: a mutation
// names its log context in `meta.failureLog` and the failure is logged as that context followed
// by the error's message; a mutation without one fails quietly (its screen shows what it must).
import { MutationCache, QueryClient } from "@tanstack/react-query";
import { errorMessage, logError } from "../commands/logger";

declare module "@tanstack/react-query" {
  interface Register {
    mutationMeta: { failureLog?: string };
  }
}

export function makeQueryClient(): QueryClient {
  return new QueryClient({
    mutationCache: new MutationCache({
      onError: (error, _variables, _context, mutation) => {
        const context = mutation.meta?.failureLog;
        if (context !== undefined) logError(`${context}${errorMessage(error)}`);
      },
    }),
  });
}
