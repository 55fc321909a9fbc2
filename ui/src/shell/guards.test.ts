import { describe, expect, it } from "vitest";
import { rootGuardDecision } from "./guards";

const ready = { hasManager: true, isReady: true };
const fresh = { hasManager: false, isReady: false };

describe("rootGuard", () => {
  it.each([
    { status: fresh, auth: false, target: "/", outcome: { redirectTo: "/onboarding" } },
    { status: fresh, auth: false, target: "/login", outcome: { redirectTo: "/onboarding" } },
    { status: fresh, auth: true, target: "/settings", outcome: { redirectTo: "/onboarding" } },
    { status: fresh, auth: false, target: "/onboarding", outcome: { proceed: true, statusUnknown: false } },
    { status: ready, auth: false, target: "/onboarding", outcome: { redirectTo: "/login" } },
    { status: ready, auth: true, target: "/onboarding", outcome: { redirectTo: "/login" } },
    { status: ready, auth: false, target: "/", outcome: { redirectTo: "/login" } },
    { status: ready, auth: false, target: "/register", outcome: { redirectTo: "/login" } },
    { status: ready, auth: false, target: "/login", outcome: { proceed: true, statusUnknown: false } },
    { status: ready, auth: true, target: "/", outcome: { proceed: true, statusUnknown: false } },
    { status: ready, auth: true, target: "/login", outcome: { proceed: true, statusUnknown: false } },
    // An unreadable status opens neither the wizard nor the login: the layout offers a retry.
    { status: null, auth: false, target: "/", outcome: { proceed: true, statusUnknown: true } },
    { status: null, auth: false, target: "/onboarding", outcome: { proceed: true, statusUnknown: true } },
  ])("$target with status $status.isReady, logged in $auth", ({ status, auth, target, outcome }) => {
    expect(rootGuardDecision(status, auth, target)).toEqual(outcome);
  });
});
