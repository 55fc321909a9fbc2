import { create } from "zustand";
import { createJSONStorage, persist } from "zustand/middleware";
import { commands } from "../bindings";
import type { UserId } from "../commands/ids";
import { errorMessage, logError } from "../commands/logger";
import { UserSchema, type User } from "../commands/users";
import { AUTH_STORAGE_KEY } from "../shell/firstScreen";

type AuthState = {
  user: User | null;
  isAuthenticated: boolean;
  isLoading: boolean;
  error: string | null;
  login: (id: UserId, pin: string) => Promise<boolean>;
  logout: () => void;
};

// The window's own login state. It lives in session storage so that a reload of the page (a
// restore of the database reloads it) keeps the user, and closing the window ends it.
export const useAuthStore = create<AuthState>()(
  persist(
    (set) => ({
      user: null,
      isAuthenticated: false,
      isLoading: false,
      error: null,
      async login(id, pin) {
        set({ isLoading: true, error: null });
        try {
          const result = await commands.authenticateUser(id, pin);
          if (result.status === "error") {
            logError(`Neplatné přihlášení (backend): ${result.error}`);
            set({ isLoading: false, error: "Nesprávný PIN kód nebo byl uživatel archivován." });
            return false;
          }
          const parsed = UserSchema.safeParse(result.data);
          if (!parsed.success) {
            logError(`Chyba validace dat (přihlášení): ${parsed.error.message}`);
            set({ isLoading: false, error: "Chyba při zpracování dat ze serveru." });
            return false;
          }
          set({ user: parsed.data, isAuthenticated: true, isLoading: false });
          return true;
        } catch (err) {
          logError(`Neočekávaná chyba při přihlašování: ${errorMessage(err)}`);
          set({ isLoading: false, error: "Neočekávaná chyba při komunikaci s aplikací." });
          return false;
        }
      },
      logout() {
        set({ user: null, isAuthenticated: false });
      },
    }),
    {
      name: AUTH_STORAGE_KEY,
      storage: createJSONStorage(() => sessionStorage),
      partialize: (s) => ({ user: s.user, isAuthenticated: s.isAuthenticated }),
      // A stored record that no longer reads as a user (edited storage, an older page) logs
      // nobody in.
      merge: (persisted, current) => {
        const p = persisted as Partial<AuthState> | undefined;
        const user = UserSchema.safeParse(p?.user);
        if (!user.success || p?.isAuthenticated !== true) return current;
        return { ...current, user: user.data, isAuthenticated: true };
      },
    },
  ),
);
