// The window's native open and save dialogs, reached through the page bridge. Both resolve with
// the chosen path, or null when the operator cancelled.

export type FileFilter = { name: string; extensions: string[] };
export type DialogOptions = { title?: string; filters?: FileFilter[]; defaultPath?: string; multiple?: boolean };

type DialogBridge = {
  dialog?: {
    open(options: DialogOptions): Promise<string | string[] | null>;
    save(options: DialogOptions): Promise<string | null>;
  };
};

function dialogs(): NonNullable<DialogBridge["dialog"]> {
  const bridge = (window as unknown as { __TALMENO__?: DialogBridge }).__TALMENO__;
  if (!bridge?.dialog) throw new Error("Souborové dialogy nejsou v tomto okně dostupné.");
  return bridge.dialog;
}

// The bridge rejects with the shell's text; make that an Error so callers can read its message.
async function settle<T>(p: Promise<T>): Promise<T> {
  try {
    return await p;
  } catch (err) {
    throw err instanceof Error ? err : new Error(String(err));
  }
}

export async function saveFileDialog(options: DialogOptions): Promise<string | null> {
  const path = await settle(dialogs().save(options));
  return typeof path === "string" && path !== "" ? path : null;
}

export async function openFileDialog(options: DialogOptions): Promise<string | null> {
  const chosen = await settle(dialogs().open({ ...options, multiple: false }));
  const path = Array.isArray(chosen) ? (chosen[0] ?? null) : chosen;
  return typeof path === "string" && path !== "" ? path : null;
}
