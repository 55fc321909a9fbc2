import { describe, expect, test } from "vitest";
import type { LegalDocumentId } from "../commands/ids";
import {
  consentDocument,
  contactToSend,
  customerListName,
  customerTitle,
  emailError,
  newCustomerToSend,
  validateNewCustomer,
  type NewCustomerFormValues,
} from "./customerRules";

describe("customer name", () => {
  test.each([
    ["both", "Jana", "Nováková", "Nováková Jana", "Jana Nováková"],
    ["family only", null, "Nováková", "Nováková", "Nováková"],
    ["given only", "Jana", null, "Jana", "Jana"],
    ["neither", null, null, "Neznámé jméno", "Neznámé jméno"],
    ["empty texts", "", " ", "Neznámé jméno", "Neznámé jméno"],
  ])("%s", (_, givenName, familyName, list, title) => {
    expect(customerListName({ givenName, familyName })).toBe(list);
    expect(customerTitle({ givenName, familyName })).toBe(title);
  });
});

describe("e-mail rule", () => {
  test.each([
    ["", undefined],
    ["   ", undefined],
    ["jan.novak@email.cz", undefined],
    [" jan@firma.cz ", undefined],
    ["abc", "Neplatný formát e-mailu"],
    ["jan@", "Neplatný formát e-mailu"],
    ["@email.cz", "Neplatný formát e-mailu"],
    ["jan novak@email.cz", "Neplatný formát e-mailu"],
    ["jan@email", "Neplatný formát e-mailu"],
  ])("%j → %s", (email, error) => expect(emailError(email)).toBe(error));
});

describe("new customer form", () => {
  const ok: NewCustomerFormValues = { givenName: "", familyName: "Novák", email: "", phone: "", consent: true };
  test.each<[string, Partial<NewCustomerFormValues>, boolean, Record<string, string>]>([
    ["complete", {}, true, {}],
    ["family name of spaces", { familyName: "   " }, true, { familyName: "Příjmení je povinné" }],
    ["bad e-mail", { email: "abc" }, true, { email: "Neplatný formát e-mailu" }],
    ["no consent", { consent: false }, true, { consent: "Musíte souhlasit se zpracováním údajů" }],
    // Without a document there is no box to tick; the form refuses as a whole instead.
    ["no consent, no document", { consent: false }, false, {}],
    [
      "everything wrong",
      { familyName: "", email: "x@", consent: false },
      true,
      { familyName: "Příjmení je povinné", email: "Neplatný formát e-mailu", consent: "Musíte souhlasit se zpracováním údajů" },
    ],
  ])("%s", (_, change, hasDocument, errors) => expect(validateNewCustomer({ ...ok, ...change }, hasDocument)).toEqual(errors));

  test("sends empty fields as null and the rest as typed", () => {
    const doc = "0193a1b2-0000-7000-8000-0000000000bb" as LegalDocumentId;
    expect(newCustomerToSend({ givenName: "", familyName: " Novák ", email: "", phone: "+420 1", consent: true }, doc)).toEqual({
      givenName: null,
      familyName: " Novák ",
      email: null,
      phone: "+420 1",
      legalDocumentId: doc,
    });
    expect(contactToSend({ givenName: "Jan", familyName: "Novák", email: "a@b.cz", phone: "" })).toEqual({
      givenName: "Jan",
      familyName: "Novák",
      email: "a@b.cz",
      phone: null,
    });
  });
});

describe("consent document", () => {
  const doc = (n: number, isDefault: boolean, isArchived: boolean) => ({
    id: `0193a1b2-0000-7000-8000-00000000000${n}`,
    name: `Dokument ${n}`,
    isDefault,
    isArchived,
  });
  test.each([
    ["the default one", [doc(1, false, false), doc(2, true, false)], "Dokument 2"],
    ["else the first listed", [doc(1, false, false), doc(2, false, false)], "Dokument 1"],
    // Archiving keeps the default flag: the withdrawn document must not collect consents.
    ["not an archived default", [doc(1, true, true), doc(2, false, false), doc(3, false, false)], "Dokument 2"],
    ["none when every one is archived", [doc(1, true, true), doc(2, false, true)], null],
    ["none without documents", [], null],
  ])("%s", (_, documents, name) => expect(consentDocument(documents)?.name ?? null).toBe(name));
});
