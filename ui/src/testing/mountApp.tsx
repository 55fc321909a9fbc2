// The whole application at a path in the test DOM: its router on a memory history, under a
// query cache that does not retry. The router module is loaded on the first call, after the
// test file has put its stand-in bridge in place.
import { QueryClient, QueryClientProvider } from "@tanstack/react-query";
import { RouterProvider, createMemoryHistory } from "@tanstack/react-router";
import { act, render } from "@testing-library/react";
import { beforeAll } from "vitest";
import { provideKitDom } from "./kitDom";

/**
 * Before a file's tests: the kit's DOM, and the router module loaded once (slow the first time),
 * after the file has put its stand-in bridge in place.
 */
export function loadShell() {
  beforeAll(async () => {
    provideKitDom();
    await import("../router");
  }, 120_000);
}

export async function mountAppAt(
  path: string,
  queryClient = new QueryClient({ defaultOptions: { queries: { retry: false } } }),
) {
  const { makeRouter } = await import("../router");
  const router = makeRouter(queryClient);
  await act(async () => {
    render(
      <QueryClientProvider client={queryClient}>
        <RouterProvider router={router} history={createMemoryHistory({ initialEntries: [path] })} />
      </QueryClientProvider>,
    );
  });
  return router;
}

/**
 * The whole application at `path` with `user` logged in, in a shop whose set-up is done, under
 * the application's own query cache without retries.
 */
export async function mountAppAs(user: { id: string; name: string; role: string; isArchived: boolean }, path: string) {
  const { useAuthStore } = await import("../stores/auth");
  useAuthStore.setState({ user: user as never, isAuthenticated: true });
  const { useSetupStatusStore } = await import("../stores/setupStatus");
  useSetupStatusStore.setState({ status: { hasManager: true, isReady: true }, error: null });
  const { makeQueryClient } = await import("../shell/queryClient");
  const queryClient = makeQueryClient();
  queryClient.setDefaultOptions({ queries: { retry: false } });
  return mountAppAt(path, queryClient);
}
