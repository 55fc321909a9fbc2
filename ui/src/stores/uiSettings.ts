import { create } from "zustand";
import { createJSONStorage, persist } from "zustand/middleware";

export const MIN_SCALE = 0.85;
export const MAX_SCALE = 1.5;

export function clampScale(value: number): number {
  if (!Number.isFinite(value)) return 1;
  return Math.min(MAX_SCALE, Math.max(MIN_SCALE, value));
}

type UiSettingsState = {
  scale: number;
  setScale: (value: number) => void;
  resetScale: () => void;
};

export const useUiSettingsStore = create<UiSettingsState>()(
  persist(
    (set) => ({
      scale: 1,
      setScale: (value) => set({ scale: clampScale(value) }),
      resetScale: () => set({ scale: 1 }),
    }),
    {
      name: "pos-ui-settings",
      storage: createJSONStorage(() => localStorage),
      partialize: (s) => ({ scale: s.scale }),
      // A hand-edited or older entry still lands inside the allowed range.
      merge: (persisted, current) => {
        const scale = (persisted as { scale?: unknown } | undefined)?.scale;
        return { ...current, scale: typeof scale === "number" ? clampScale(scale) : current.scale };
      },
    },
  ),
);
