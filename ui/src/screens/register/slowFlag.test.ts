// @vitest-environment happy-dom
import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useSlowFlag } from "./slowFlag";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("a button's loader", () => {
  it("stays away from an action answered within the delay, and shows for a slow one until it ends", async () => {
    const hook = renderHook(({ pending }) => useSlowFlag(pending, 300), { initialProps: { pending: false } });
    hook.rerender({ pending: true });
    await act(() => vi.advanceTimersByTimeAsync(299));
    expect(hook.result.current).toBe(false);
    hook.rerender({ pending: false });
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(hook.result.current).toBe(false);

    hook.rerender({ pending: true });
    await act(() => vi.advanceTimersByTimeAsync(300));
    expect(hook.result.current).toBe(true);
    hook.rerender({ pending: false });
    expect(hook.result.current).toBe(false);

    // The next action waits the whole delay again.
    hook.rerender({ pending: true });
    expect(hook.result.current).toBe(false);
    await act(() => vi.advanceTimersByTimeAsync(299));
    expect(hook.result.current).toBe(false);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(hook.result.current).toBe(true);
  });
});
