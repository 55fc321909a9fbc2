// The paged list of the back-office screens: the first page replaces the rows, "Načíst další"
// appends, and an answer to a search that a newer one has overtaken is dropped. A change of
// filter that came from typing the search text waits until typing pauses; any other change
// searches at once.
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { errorMessage, logError } from "../commands/logger";

export type Page<T> = { items: T[]; nextCursor: string | null };

/** A first page asked for before the list was drawn (by its route), with the filter it was asked for. */
export type OpeningPage<F, T> = { filter: F; page: Page<T> } | { filter: F; failure: unknown };

export type PagedSearchOptions<F, T> = {
  filter: F;
  /** True when the latest change of filter came from typing: it waits 300 ms after the last key. */
  debounce?: boolean;
  pageSize: number;
  search: (filter: F, cursor: string | null, limit: number) => Promise<Page<T>>;
  /** Log context of a failed first page. */
  errorMessage: string;
  /** Log context of failed further rows (the first page's when absent). */
  moreErrorMessage?: string;
  /** The first page already asked for; the list opens with it when it was asked for this filter. */
  opening?: OpeningPage<F, T>;
};

export const SEARCH_DEBOUNCE_MS = 300;

/** A failure the search has already written to the log in its own words. */
export class LoggedFailure extends Error {
  constructor(message: string) {
    super(message);
    this.name = "LoggedFailure";
  }
}

const alreadyLogged = (err: unknown) => err instanceof LoggedFailure;

/** The request counter behind the rule. */
export function createSearchSequencer() {
  let latest = 0;
  return {
    next: () => ++latest,
    isLatest: (n: number) => n === latest,
  };
}

export function usePagedSearch<F, T>(options: PagedSearchOptions<F, T>) {
  const { filter, debounce = false } = options;
  // The filter is compared by value, so a screen may build a new object on every render.
  const filterKey = JSON.stringify(filter);
  // A page handed in is drawn with the list's first draw, so the rows are not drawn over a
  // loader a moment later; only an answer to this very filter stands for the opening search.
  const [handed] = useState(() =>
    options.opening !== undefined && JSON.stringify(options.opening.filter) === filterKey ? options.opening : null,
  );
  const [rows, setRows] = useState<T[]>(() => (handed !== null && "page" in handed ? handed.page.items : []));
  const [nextCursor, setNextCursor] = useState<string | null>(() =>
    handed !== null && "page" in handed ? handed.page.nextCursor : null,
  );
  // Every other list searches as it opens: it starts out loading, so its first draw is the
  // loader and not the empty text drawn over again a moment later.
  const [loading, setLoading] = useState(handed === null);
  // The filter the rows shown were found for (as its JSON): a screen or a bench can tell the
  // list has caught up with what was asked of it.
  const [rowsFor, setRowsFor] = useState<string | null>(() => (handed !== null && "page" in handed ? filterKey : null));
  const [loadingMore, setLoadingMore] = useState(false);
  const sequencer = useRef(createSearchSequencer());
  // Moves on whenever a first-page search starts or replaces the rows: further rows asked for
  // before that belong to a list that is no longer shown.
  const listVersion = useRef(0);
  // The searches read the options of the latest render; layout effects run before the effect
  // that starts a search.
  const latest = useRef(options);
  useLayoutEffect(() => {
    latest.current = options;
  });

  // The list's first page is asked for while the list is first drawn, not after it: the answer
  // is on its way while the rest of the screen is still being built. The search that opens the
  // list takes it over, once, if the filter is still the one it was asked for.
  const [opening] = useState<{ key: string; page: Promise<Page<T>> } | null>(() => {
    if (debounce || handed !== null) return null;
    const page = options.search(filter, null, options.pageSize);
    // Awaited by the opening search; a draw that is thrown away never gets that far.
    page.catch(() => undefined);
    return { key: JSON.stringify(filter), page };
  });
  const openingTaken = useRef(false);

  // The filter of the last first-page search started (as its JSON).
  const lastSearched = useRef<string | null>(handed !== null ? filterKey : opening !== null ? opening.key : null);
  const runFirstPage = useCallback(async () => {
    const seq = sequencer.current;
    const n = seq.next();
    listVersion.current += 1;
    const { filter: f, pageSize, search } = latest.current;
    lastSearched.current = JSON.stringify(f);
    const started = openingTaken.current ? null : opening;
    openingTaken.current = true;
    setLoading(true);
    try {
      const page = await (started && started.key === JSON.stringify(f) ? started.page : search(f, null, pageSize));
      if (!seq.isLatest(n)) return;
      listVersion.current += 1;
      setRows(page.items);
      setNextCursor(page.nextCursor);
      setRowsFor(JSON.stringify(f));
    } catch (err) {
      if (seq.isLatest(n) && !alreadyLogged(err)) logError(`${latest.current.errorMessage}: ${errorMessage(err)}`);
    } finally {
      if (seq.isLatest(n)) setLoading(false);
    }
  }, [opening]);

  // The opening search has been made by whoever handed its answer in; a later change of filter
  // (even back to the opening one) searches as usual.
  const handedKey = useRef(handed !== null ? filterKey : null);
  useEffect(() => {
    if (handedKey.current === filterKey) return;
    handedKey.current = null;
    if (!debounce) {
      // Other filters search at once: the loading flag the search raises is meant to show now.
      // eslint-disable-next-line react-hooks/set-state-in-effect
      void runFirstPage();
      return;
    }
    // Typing that comes back to the text last searched (a scanned code taken out of the field)
    // leaves the list as it is: it already answers that text.
    if (filterKey === lastSearched.current) return;
    const timer = setTimeout(() => void runFirstPage(), SEARCH_DEBOUNCE_MS);
    return () => clearTimeout(timer);
  }, [filterKey, debounce, runFirstPage]);

  useEffect(() => {
    if (handed !== null && "failure" in handed && !alreadyLogged(handed.failure))
      logError(`${latest.current.errorMessage}: ${errorMessage(handed.failure)}`);
  }, [handed]);

  const loadMore = useCallback(async () => {
    const { filter: f, pageSize, search } = latest.current;
    if (nextCursor === null) return;
    const version = listVersion.current;
    setLoadingMore(true);
    try {
      const page = await search(f, nextCursor, pageSize);
      if (listVersion.current !== version) return;
      setRows((r) => [...r, ...page.items]);
      setNextCursor(page.nextCursor);
    } catch (err) {
      if (!alreadyLogged(err)) logError(`${latest.current.moreErrorMessage ?? latest.current.errorMessage}: ${errorMessage(err)}`);
    } finally {
      setLoadingMore(false);
    }
  }, [nextCursor]);

  // A row changed by the screen itself is changed in place; the list is not searched again.
  const updateRows = useCallback((change: (rows: T[]) => T[]) => setRows(change), []);

  return { rows, rowsFor, nextCursor, loading, loadingMore, loadMore, refresh: runFirstPage, updateRows };
}

/**
 * A list screen's filter: `change` merges new values, and tells the search whether they came
 * from typing (which waits for a pause) or from any other filter (which searches at once).
 */
export function useSearchFilter<F>(initial: F | (() => F)) {
  const [filter, setFilter] = useState<F>(initial);
  const [typed, setTyped] = useState(false);
  const change = useCallback((next: Partial<F>, byTyping = false) => {
    setTyped(byTyping);
    setFilter((f) => ({ ...f, ...next }));
  }, []);
  return { filter, typed, change };
}

/** A paged list with its filter: `sent` adjusts the filter the search is given (a role's limits). */
export function useFilteredSearch<F, T>(
  initial: F | (() => F),
  options: Omit<PagedSearchOptions<F, T>, "filter" | "debounce"> & { sent?: (filter: F) => F },
) {
  const { filter, typed, change } = useSearchFilter<F>(initial);
  const list = usePagedSearch<F, T>({ ...options, filter: options.sent ? options.sent(filter) : filter, debounce: typed });
  return { filter, change, list };
}
