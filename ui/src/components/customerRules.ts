// Pure rules of the customer forms (the new-customer form and the contact edit of the detail) and
// of how a customer's name is written out. Texts are checked trimmed but sent as typed; only an
// empty field goes to the back end as null.
import { z } from "zod";
import type { CreateCustomerDto, UpdateCustomerDto } from "../bindings";
import { LegalDocumentIdSchema, type LegalDocumentId } from "../commands/ids";

export const UNKNOWN_NAME = "Neznámé jméno";
export const FAMILY_NAME_REQUIRED = "Příjmení je povinné";
export const EMAIL_INVALID = "Neplatný formát e-mailu";
export const CONSENT_REQUIRED = "Musíte souhlasit se zpracováním údajů";
export const NO_CONSENT_DOCUMENT = "Nebyl nalezen žádný právní dokument pro souhlas.";

type Names = { givenName: string | null; familyName: string | null };

function joinPresent(parts: (string | null)[]): string {
  const present = parts.filter((p): p is string => p !== null && p.trim() !== "");
  return present.length === 0 ? UNKNOWN_NAME : present.join(" ");
}

/** The list writes the family name first, as the list is ordered. */
export function customerListName(c: Names): string {
  return joinPresent([c.familyName, c.givenName]);
}

/** The detail's title reads the way a person is addressed: given name, then family name. */
export function customerTitle(c: Names): string {
  return joinPresent([c.givenName, c.familyName]);
}

const emailSchema = z.email();

/** Empty, or an e-mail address; the check ignores surrounding spaces. */
export function emailError(email: string): string | undefined {
  const trimmed = email.trim();
  if (trimmed === "") return undefined;
  return emailSchema.safeParse(trimmed).success ? undefined : EMAIL_INVALID;
}

export type ContactFormValues = { givenName: string; familyName: string; email: string; phone: string };

export const EMPTY_CONTACT: ContactFormValues = { givenName: "", familyName: "", email: "", phone: "" };

export type ContactErrors = Partial<Record<keyof ContactFormValues, string>>;

/** Given name and phone are free; the family name must not be blank. */
export function validateContact(v: ContactFormValues): ContactErrors {
  const errors: ContactErrors = {};
  if (v.familyName.trim() === "") errors.familyName = FAMILY_NAME_REQUIRED;
  const email = emailError(v.email);
  if (email !== undefined) errors.email = email;
  return errors;
}

export type NewCustomerFormValues = ContactFormValues & { consent: boolean };

export const EMPTY_NEW_CUSTOMER: NewCustomerFormValues = { ...EMPTY_CONTACT, consent: false };

/**
 * A new customer also needs the consent, but only when there is a document to consent to: without
 * one the form refuses as a whole (see `NO_CONSENT_DOCUMENT`).
 */
export function validateNewCustomer(
  v: NewCustomerFormValues,
  hasDocument: boolean,
): Partial<Record<keyof NewCustomerFormValues, string>> {
  const errors: Partial<Record<keyof NewCustomerFormValues, string>> = validateContact(v);
  if (hasDocument && !v.consent) errors.consent = CONSENT_REQUIRED;
  return errors;
}

const orNull = (text: string): string | null => (text === "" ? null : text);

export function contactToSend(v: ContactFormValues): UpdateCustomerDto {
  return { givenName: orNull(v.givenName), familyName: orNull(v.familyName), email: orNull(v.email), phone: orNull(v.phone) };
}

export function newCustomerToSend(v: NewCustomerFormValues, legalDocumentId: LegalDocumentId): CreateCustomerDto {
  return { ...contactToSend(v), legalDocumentId };
}

/** The form's values of a stored customer; a missing field is an empty one. */
export function contactValues(c: Names & { email: string | null; phone: string | null }): ContactFormValues {
  return { givenName: c.givenName ?? "", familyName: c.familyName ?? "", email: c.email ?? "", phone: c.phone ?? "" };
}

export type ConsentDocumentCandidate = { id: string; name: string; isDefault: boolean; isArchived: boolean };

/**
 * The document a new customer consents to: the default one, else the first listed, among those
 * not archived. Archiving a document keeps its default flag, so the flag alone would go on
 * collecting consents to a withdrawn document.
 */
export function consentDocument<D extends ConsentDocumentCandidate>(
  documents: readonly D[],
): (D & { id: LegalDocumentId }) | null {
  const live = documents.filter((d) => !d.isArchived && LegalDocumentIdSchema.safeParse(d.id).success);
  const chosen = live.find((d) => d.isDefault) ?? live[0];
  return chosen === undefined ? null : (chosen as D & { id: LegalDocumentId });
}
