import { useEffect } from "react";
import { create } from "zustand";

/**
 * What the screen's own crumb holds: a record's name, as long as whoever named it wrote it, which
 * the header may cut; or a title of the screen's own making (a document's number after a fixed
 * word), which the header keeps whole as it keeps the route's crumbs.
 */
export type DynamicCrumbKind = "name" | "title";

type BreadcrumbState = {
  dynamicBreadcrumb: string | null;
  dynamicKind: DynamicCrumbKind;
  setDynamicBreadcrumb: (text: string | null, kind?: DynamicCrumbKind) => void;
};

export const useBreadcrumbStore = create<BreadcrumbState>()((set) => ({
  dynamicBreadcrumb: null,
  dynamicKind: "name",
  setDynamicBreadcrumb: (text, kind = "name") => set({ dynamicBreadcrumb: text, dynamicKind: kind }),
}));

/** While the calling screen is shown, the last crumb names its record (or is its title). */
export function useDynamicBreadcrumb(text: string | null, kind: DynamicCrumbKind = "name"): void {
  const set = useBreadcrumbStore((s) => s.setDynamicBreadcrumb);
  useEffect(() => {
    set(text, kind);
    return () => set(null);
  }, [text, kind, set]);
}
