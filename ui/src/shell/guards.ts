import { redirect } from "@tanstack/react-router";
import { useAuthStore } from "../stores/auth";
import { useSetupStatusStore, type SetupStatus } from "../stores/setupStatus";

export type GuardOutcome = { redirectTo: "/onboarding" | "/login" | "/" } | { proceed: true; statusUnknown: boolean };

// When the status cannot be read at all, nothing is redirected: the root layout shows the error
// with a retry. Opening the first-run wizard in that case could run it over a set-up system.
export function rootGuardDecision(
  status: SetupStatus | null,
  isAuthenticated: boolean,
  target: string,
): GuardOutcome {
  if (status === null) return { proceed: true, statusUnknown: true };
  const ready = status.isReady;
  if (!ready && target !== "/onboarding") return { redirectTo: "/onboarding" };
  if (ready && target === "/onboarding") return { redirectTo: "/login" };
  if (ready && !isAuthenticated && target !== "/login") return { redirectTo: "/login" };
  return { proceed: true, statusUnknown: false };
}

export async function rootGuard(target: string): Promise<void> {
  let status = useSetupStatusStore.getState().status;
  if (status === null) status = await useSetupStatusStore.getState().checkSetupStatus();
  const outcome = rootGuardDecision(status, useAuthStore.getState().isAuthenticated, target);
  if ("redirectTo" in outcome) throw redirect({ to: outcome.redirectTo, replace: true });
}

export function isManager(): boolean {
  return useAuthStore.getState().user?.role === "MANAGER";
}

export function requireManager(): void {
  if (!isManager()) throw redirect({ to: "/", replace: true });
}
