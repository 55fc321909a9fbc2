import { describe, expect, test } from "vitest";
import { CommandExecutionError } from "../commands/wrap";
import { refusalText } from "./refusal";

describe("the words of a refusal", () => {
  test.each([
    // The back end's Czech sentences are shown as they are.
    [
      new CommandExecutionError("Kategorii používají produkty, nelze ji smazat. Nejprve produktům nastavte jinou kategorii."),
      "Kategorii používají produkty, nelze ji smazat. Nejprve produktům nastavte jinou kategorii.",
    ],
    [new Error("Sazba DPH nesmí být vyšší než 100 %."), "Sazba DPH nesmí být vyšší než 100 %."],
    ["Uživatel s tímto jménem již existuje.", "Uživatel s tímto jménem již existuje."],
    // The lower layers' English texts never reach the shop as they are.
    [new CommandExecutionError("Authentication failed"), "Přihlášený uživatel nemá k této akci oprávnění."],
    [
      new Error("no rows returned by a query that expected to return at least one row"),
      "Záznam už neexistuje. Načtěte stránku znovu.",
    ],
    [
      new Error("error returned from database: (code: 787) FOREIGN KEY constraint failed"),
      "Databáze změnu odmítla; záznam zůstal beze změny.",
    ],
    [new Error(""), "Došlo k chybě."],
    ["  ", "Došlo k chybě."],
  ])("%s", (error, text) => expect(refusalText(error)).toBe(text));
});
