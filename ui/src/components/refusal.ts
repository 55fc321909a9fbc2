// The words a refusal is shown in. Most refusals of the back end are already Czech sentences
// meant for the shop and are shown as they are; the few generic texts of its lower layers are
// English and technical, and are put into Czech here.
import { errorMessage } from "../commands/logger";

const GENERIC: { test: (text: string) => boolean; text: string }[] = [
  { test: (t) => t === "Authentication failed", text: "Přihlášený uživatel nemá k této akci oprávnění." },
  {
    test: (t) => t.startsWith("no rows returned by a query"),
    text: "Záznam už neexistuje. Načtěte stránku znovu.",
  },
  { test: (t) => t.startsWith("error returned from database:"), text: "Databáze změnu odmítla; záznam zůstal beze změny." },
];

export function refusalText(error: unknown): string {
  const text = errorMessage(error).trim();
  if (text === "") return "Došlo k chybě.";
  return GENERIC.find((g) => g.test(text))?.text ?? text;
}
