import { useEffect } from "react";
import { create } from "zustand";

type BreadcrumbState = {
  dynamicBreadcrumb: string | null;
  setDynamicBreadcrumb: (text: string | null) => void;
};

export const useBreadcrumbStore = create<BreadcrumbState>()((set) => ({
  dynamicBreadcrumb: null,
  setDynamicBreadcrumb: (text) => set({ dynamicBreadcrumb: text }),
}));

/** While the calling screen is shown, the last crumb names its record. */
export function useDynamicBreadcrumb(text: string | null): void {
  const set = useBreadcrumbStore((s) => s.setDynamicBreadcrumb);
  useEffect(() => {
    set(text);
    return () => set(null);
  }, [text, set]);
}
