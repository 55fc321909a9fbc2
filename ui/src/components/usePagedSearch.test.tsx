// @vitest-environment happy-dom
import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { usePagedSearch, type Page } from "./usePagedSearch";

type Filter = { text: string; kind: string };
type Call = { filter: Filter; cursor: string | null; limit: number };

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

function setup() {
  const calls: Call[] = [];
  const answers: ReturnType<typeof deferred<Page<string>>>[] = [];
  const search = (filter: Filter, cursor: string | null, limit: number) => {
    calls.push({ filter, cursor, limit });
    const d = deferred<Page<string>>();
    answers.push(d);
    return d.promise;
  };
  // The loading flag of every draw, in order.
  const drawn: boolean[] = [];
  const hook = renderHook(
    ({ text, kind, typed }: { text: string; kind: string; typed: boolean }) => {
      const list = usePagedSearch({ filter: { text, kind }, debounce: typed, pageSize: 20, search, errorMessage: "Chyba" });
      drawn.push(list.loading);
      return list;
    },
    { initialProps: { text: "", kind: "all", typed: false } },
  );
  return { calls, answers, hook, drawn };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("paged search list", () => {
  it("searches once when opened, and once for five quick keystrokes", async () => {
    const { calls, hook } = setup();
    expect(calls).toHaveLength(1);
    for (const text of ["k", "ká", "káv", "káva", "kávaš"]) {
      hook.rerender({ text, kind: "all", typed: true });
      await act(() => vi.advanceTimersByTimeAsync(50));
    }
    expect(calls).toHaveLength(1);
    await act(() => vi.advanceTimersByTimeAsync(300));
    expect(calls.map((c) => c.filter.text)).toEqual(["", "kávaš"]);
    expect(calls[1]).toMatchObject({ cursor: null, limit: 20 });
  });

  it("does not search again when typing comes back to the text last searched, and tells whose rows it shows", async () => {
    const { calls, answers, hook } = setup();
    await act(async () => answers[0]?.resolve({ items: ["a"], nextCursor: null }));
    expect(hook.result.current.rowsFor).toBe(JSON.stringify({ text: "", kind: "all" }));
    // A scanner's code typed into the field and taken out again at its Enter.
    for (const text of ["8", "85", "859", ""]) {
      hook.rerender({ text, kind: "all", typed: true });
      await act(() => vi.advanceTimersByTimeAsync(5));
    }
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(calls.map((c) => c.filter.text)).toEqual([""]);
    hook.rerender({ text: "káva", kind: "all", typed: true });
    await act(() => vi.advanceTimersByTimeAsync(300));
    expect(calls.map((c) => c.filter.text)).toEqual(["", "káva"]);
  });

  it("is loading from its first draw until the first answer", async () => {
    const { answers, hook, drawn } = setup();
    const beforeAnswer = [...drawn];
    await act(async () => answers[0]!.resolve({ items: [], nextCursor: null }));
    expect(beforeAnswer.length).toBeGreaterThan(0);
    expect(beforeAnswer.every(Boolean)).toBe(true);
    expect(hook.result.current.loading).toBe(false);
  });

  it("asks again on a refresh after the opening answer", async () => {
    const { calls, answers, hook } = setup();
    await act(async () => answers[0]!.resolve({ items: ["a"], nextCursor: null }));
    const refreshed = act(() => hook.result.current.refresh());
    expect(calls).toHaveLength(2);
    answers[1]!.resolve({ items: ["b"], nextCursor: null });
    await refreshed;
    expect(hook.result.current.rows).toEqual(["b"]);
  });

  it("searches at once when another filter changes", async () => {
    const { calls, hook } = setup();
    hook.rerender({ text: "", kind: "cash", typed: false });
    expect(calls.map((c) => c.filter.kind)).toEqual(["all", "cash"]);
  });

  it("drops an older answer that arrives after a newer one", async () => {
    const { answers, hook } = setup();
    hook.rerender({ text: "", kind: "cash", typed: false });
    await act(async () => answers[1]!.resolve({ items: ["new"], nextCursor: null }));
    await act(async () => answers[0]!.resolve({ items: ["old"], nextCursor: "20" }));
    expect(hook.result.current.rows).toEqual(["new"]);
    expect(hook.result.current.nextCursor).toBeNull();
    expect(hook.result.current.loading).toBe(false);
  });

  it("appends the next page with the kept cursor", async () => {
    const { calls, answers, hook } = setup();
    await act(async () => answers[0]!.resolve({ items: ["a", "b"], nextCursor: "2" }));
    const more = act(() => hook.result.current.loadMore());
    expect(calls[1]).toMatchObject({ cursor: "2", limit: 20 });
    answers[1]!.resolve({ items: ["c"], nextCursor: null });
    await more;
    expect(hook.result.current.rows).toEqual(["a", "b", "c"]);
    expect(hook.result.current.nextCursor).toBeNull();
  });

  // Further rows asked for the old list must not be appended to the list of a newer search.
  it.each([
    { name: "a new search starts while they load", clickFirst: true },
    { name: "they are asked for while a new search runs", clickFirst: false },
  ])("drops further rows when $name", async ({ clickFirst }) => {
    const { calls, answers, hook } = setup();
    await act(async () => answers[0]!.resolve({ items: ["a", "b"], nextCursor: "2" }));
    let clicked: Promise<void> | undefined;
    if (clickFirst) clicked = hook.result.current.loadMore();
    hook.rerender({ text: "", kind: "cash", typed: false });
    if (!clickFirst) clicked = hook.result.current.loadMore();
    expect(calls.map((c) => c.cursor)).toEqual(clickFirst ? [null, "2", null] : [null, null, "2"]);
    const [newFirst, more] = clickFirst ? [2, 1] : [1, 2];
    await act(async () => answers[newFirst]!.resolve({ items: ["x"], nextCursor: null }));
    await act(async () => {
      answers[more]!.resolve({ items: ["c"], nextCursor: "3" });
      await clicked;
    });
    expect(hook.result.current.rows).toEqual(["x"]);
    expect(hook.result.current.nextCursor).toBeNull();
    expect(hook.result.current.loadingMore).toBe(false);
  });
});
