import { create } from "zustand";
import { createJSONStorage, persist } from "zustand/middleware";
import { clampScale, UI_SETTINGS_KEY } from "../shell/display";

export { clampScale, MAX_SCALE, MIN_SCALE } from "../shell/display";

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
      name: UI_SETTINGS_KEY,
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
