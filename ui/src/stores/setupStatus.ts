import { create } from "zustand";
import { z } from "zod";
import { commands } from "../bindings";
import { errorMessage, logError } from "../commands/logger";

export const SetupStatusSchema = z.object({ hasManager: z.boolean(), isReady: z.boolean() });
export type SetupStatus = z.infer<typeof SetupStatusSchema>;

type SetupStatusState = {
  status: SetupStatus | null;
  isLoading: boolean;
  error: string | null;
  checkSetupStatus: () => Promise<SetupStatus | null>;
};

export const useSetupStatusStore = create<SetupStatusState>()((set) => ({
  status: null,
  isLoading: false,
  error: null,
  async checkSetupStatus() {
    set({ isLoading: true, error: null });
    try {
      const result = await commands.getSetupStatus();
      if (result.status === "error") {
        logError(`Backend chyba (getSetupStatus): ${result.error}`);
        set({ isLoading: false, error: "Nepodařilo se ověřit stav inicializace aplikace ze serveru." });
        return null;
      }
      const parsed = SetupStatusSchema.safeParse(result.data);
      if (!parsed.success) {
        logError(`Chyba validace SetupStatus: ${parsed.error.message}`);
        set({ isLoading: false, error: "Chyba při zpracování dat o stavu aplikace." });
        return null;
      }
      set({ status: parsed.data, isLoading: false });
      return parsed.data;
    } catch (err) {
      logError(`Neočekávaná chyba při ověřování stavu: ${errorMessage(err)}`);
      set({ isLoading: false, error: "Nepodařilo se ověřit stav inicializace aplikace." });
      return null;
    }
  },
}));
