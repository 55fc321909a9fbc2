// Pure rules of the settings forms (company, numbering, printer, bank, card service): the values
// a form starts from, the checks run on submit and the record it saves. Every text is checked in
// the trimmed form in which it is saved, so a field of spaces never passes for a filled one.

import { readNumberField, type NumberRule } from "../../commands/numberText";
import type {
  BankSettings,
  CompanySettings,
  MollieSettings,
  PrinterSettings,
  SequenceSettings,
} from "../../commands/settings";
import type { Formatter } from "../../shell/formatters";
import type { FormErrors } from "./settingsRules";
import { bbanKinds } from "./ibanRegistry";

/** The trimmed text, or null when nothing is left. */
export function trimmedOrNull(text: string): string | null {
  const t = text.trim();
  return t === "" ? null : t;
}

/** True while any value of the form differs from the values it started from. */
export function differsFrom<V extends Record<string, unknown>>(values: V, baseline: V): boolean {
  return Object.keys(baseline).some((k) => values[k] !== baseline[k]) || Object.keys(values).some((k) => !(k in baseline));
}

// Each field that must not be empty, with its message.
function required<V extends Record<string, unknown>>(values: V, messages: Partial<Record<keyof V & string, string>>) {
  const errors: FormErrors<keyof V & string> = {};
  for (const [key, message] of Object.entries(messages) as [keyof V & string, string][]) {
    const value = values[key];
    if (typeof value === "string" && value.trim() === "") errors[key] = message;
  }
  return errors;
}

// ---- company ----------------------------------------------------------------------------------

export type CompanyFormValues = {
  companyName: string;
  ico: string;
  dic: string;
  isVatPayer: boolean;
  address: string;
  registryInfo: string;
};

export function companyFormValues(s: Partial<CompanySettings> | null | undefined): CompanyFormValues {
  return {
    companyName: s?.companyName ?? "",
    ico: s?.ico ?? "",
    dic: s?.dic ?? "",
    isVatPayer: s?.isVatPayer ?? false,
    address: s?.address ?? "",
    registryInfo: s?.registryInfo ?? "",
  };
}

export function validateCompany(v: CompanyFormValues): FormErrors<keyof CompanyFormValues> {
  return required(v, {
    companyName: "Název firmy je povinný",
    ico: "IČO je povinné",
    address: "Adresa provozovny je povinná",
  });
}

export function companyToSave(v: CompanyFormValues): CompanySettings {
  return {
    companyName: v.companyName.trim(),
    ico: v.ico.trim(),
    dic: trimmedOrNull(v.dic),
    isVatPayer: v.isVatPayer,
    address: v.address.trim(),
    registryInfo: v.registryInfo.trim(),
  };
}

// ---- numbering --------------------------------------------------------------------------------

export type SequenceFormValues = SequenceSettings;

export function sequenceFormValues(s: Partial<SequenceSettings> | null | undefined): SequenceFormValues {
  return {
    deviceId: s?.deviceId ?? "",
    salePrefix: s?.salePrefix ?? "",
    refundPrefix: s?.refundPrefix ?? "",
    closurePrefix: s?.closurePrefix ?? "",
    cashInPrefix: s?.cashInPrefix ?? "",
    cashOutPrefix: s?.cashOutPrefix ?? "",
  };
}

/** The prefixes in the form's order, with the name of the documents each numbers. */
const PREFIX_NAMES: [keyof SequenceFormValues, string][] = [
  ["salePrefix", "prodejních účtenek"],
  ["refundPrefix", "vratek"],
  ["closurePrefix", "uzávěrek"],
  ["cashInPrefix", "vkladů"],
  ["cashOutPrefix", "výběrů"],
];

/**
 * No "-" in the device code or a prefix, since it joins the parts of a document number, and
 * each kind of document with a prefix of its own, or two kinds would count in one series.
 * Empty fields are left to the required-field messages.
 */
export function numberingErrors(v: SequenceFormValues): FormErrors<keyof SequenceFormValues> {
  const errors: FormErrors<keyof SequenceFormValues> = {};
  if (v.deviceId.includes("-")) errors.deviceId = "Kód pokladny nesmí obsahovat znak „-“";
  PREFIX_NAMES.forEach(([key], i) => {
    const value = v[key].trim();
    if (value === "") return;
    if (value.includes("-")) {
      errors[key] = "Prefix nesmí obsahovat znak „-“";
      return;
    }
    const same = PREFIX_NAMES.slice(0, i).find(([earlier]) => v[earlier].trim() === value);
    if (same) errors[key] = `Prefix je stejný jako prefix ${same[1]}, každý druh dokladu musí mít vlastní`;
  });
  return errors;
}

/** Every field filled, then the rules of numberingErrors. */
export function validateSequence(v: SequenceFormValues): FormErrors<keyof SequenceFormValues> {
  const errors = required(v, {
    deviceId: "Kód pokladny je povinný",
    salePrefix: "Prefix prodeje je povinný",
    refundPrefix: "Prefix vratky je povinný",
    closurePrefix: "Prefix uzávěrky je povinný",
    cashInPrefix: "Prefix vkladu je povinný",
    cashOutPrefix: "Prefix výběru je povinný",
  });
  return { ...numberingErrors(v), ...errors };
}

export function sequenceToSave(v: SequenceFormValues): SequenceSettings {
  return {
    deviceId: v.deviceId.trim(),
    salePrefix: v.salePrefix.trim(),
    refundPrefix: v.refundPrefix.trim(),
    closurePrefix: v.closurePrefix.trim(),
    cashInPrefix: v.cashInPrefix.trim(),
    cashOutPrefix: v.cashOutPrefix.trim(),
  };
}

// ---- printer ----------------------------------------------------------------------------------

export type PrinterFormValues = { receiptWidthChars: string; printerVid: string; printerPid: string };

export const DEFAULT_RECEIPT_WIDTH = 42;

export function printerFormValues(s: Partial<PrinterSettings> | null | undefined): PrinterFormValues {
  return {
    receiptWidthChars: String(s?.receiptWidthChars ?? DEFAULT_RECEIPT_WIDTH),
    printerVid: s?.printerVid ?? "",
    printerPid: s?.printerPid ?? "",
  };
}

const WIDTH_MESSAGE = "Šířka účtenky musí být celé číslo od 20 do 80";
export const RECEIPT_WIDTH_RULE: NumberRule = {
  required: WIDTH_MESSAGE,
  invalid: WIDTH_MESSAGE,
  min: { value: 20, message: WIDTH_MESSAGE },
  max: { value: 80, message: WIDTH_MESSAGE },
  integer: WIDTH_MESSAGE,
};

// An identifier left empty is saved as none: a shop without a printer can still set its width.
function usbIdError(text: string, message: string): string | undefined {
  const t = text.trim();
  return t === "" || t.length === 4 ? undefined : message;
}

export function validatePrinter(v: PrinterFormValues): FormErrors<keyof PrinterFormValues> {
  const errors: FormErrors<keyof PrinterFormValues> = {};
  const width = readNumberField(v.receiptWidthChars, RECEIPT_WIDTH_RULE).error;
  if (width) errors.receiptWidthChars = width;
  const vid = usbIdError(v.printerVid, "Vendor ID musí mít přesně 4 znaky (HEX)");
  if (vid) errors.printerVid = vid;
  const pid = usbIdError(v.printerPid, "Product ID musí mít přesně 4 znaky (HEX)");
  if (pid) errors.printerPid = pid;
  return errors;
}

/** Call only after validatePrinter found nothing. */
export function printerToSave(v: PrinterFormValues): PrinterSettings {
  const width = readNumberField(v.receiptWidthChars, RECEIPT_WIDTH_RULE);
  if (width.error !== null || width.value === null) throw new Error(width.error ?? WIDTH_MESSAGE);
  return {
    receiptWidthChars: width.value,
    printerVid: trimmedOrNull(v.printerVid),
    printerPid: trimmedOrNull(v.printerPid),
  };
}

// ---- bank and card service --------------------------------------------------------------------

export type BankFormValues = { merchantIban: string; fioApiToken: string };

export function bankFormValues(s: BankSettings | null | undefined): BankFormValues {
  return { merchantIban: s?.merchantIban ?? "", fioApiToken: s?.fioApiToken ?? "" };
}

export const NOT_AN_IBAN = "Bankovní účet musí být zadán jako IBAN, například CZ65 0800 0000 1920 0014 5399.";
export const IBAN_CHECK_FAILED = "IBAN není platný: nesouhlasí kontrolní číslice. Zkontrolujte, zda je opsaný správně.";

/** The IBAN as the back end keeps it and a QR payment carries it: no spaces, upper case. */
export function electronicIban(text: string): string {
  return text.replace(/[\s\u00a0\u202f]+/g, "").toUpperCase();
}

/**
 * Why the typed account is no IBAN the bank would accept, or null: the shape of ISO 13616, a
 * country of the IBAN registry with its length and account form, and the mod-97 check digits,
 * with the back end's texts. Empty is no account.
 */
export function ibanProblem(text: string): string | null {
  const iban = electronicIban(text);
  if (iban === "") return null;
  if (!/^[A-Z]{2}[0-9]{2}[A-Z0-9]{11,30}$/.test(iban)) return NOT_AN_IBAN;
  const country = iban.slice(0, 2);
  const kinds = bbanKinds(country);
  if (kinds === null) return `Země „${country}“ IBAN nevydává. Zkontrolujte první dvě písmena IBAN.`;
  if (iban.length !== kinds.length + 4) {
    return `IBAN země ${country} má ${kinds.length + 4} znaků, zadaný jich má ${iban.length}.`;
  }
  for (let i = 0; i < kinds.length; i++) {
    const c = iban[i + 4];
    const kind = kinds[i];
    const fits = kind === "n" ? /[0-9]/.test(c) : kind === "a" ? /[A-Z]/.test(c) : /[0-9A-Z]/.test(c);
    if (!fits) {
      return (
        `IBAN země ${country} nemá správný tvar: na ${i + 5}. místě smí být ` +
        `${kind === "n" ? "jen číslice." : "jen písmeno."} Zkontrolujte, zda je opsaný správně.`
      );
    }
  }
  const check = iban.slice(2, 4);
  let rest = 0;
  for (const c of iban.slice(4) + iban.slice(0, 4)) {
    const value = parseInt(c, 36);
    rest = (value < 10 ? rest * 10 + value : rest * 100 + value) % 97;
  }
  return check === "00" || check === "01" || check === "99" || rest !== 1 ? IBAN_CHECK_FAILED : null;
}

export function validateBank(v: BankFormValues): FormErrors<keyof BankFormValues> {
  const problem = ibanProblem(v.merchantIban);
  return problem === null ? {} : { merchantIban: problem };
}

// A token left empty is sent as none, which keeps the stored one.
export function bankToSave(v: BankFormValues): BankSettings {
  const iban = electronicIban(v.merchantIban);
  return { merchantIban: iban === "" ? null : iban, fioApiToken: trimmedOrNull(v.fioApiToken) };
}

export const MASKED_TOKEN_MESSAGE = "Pro ověření zadejte nový platný token. Maskovaný token nelze otestovat.";

/**
 * Why the token as typed cannot be tested, or null when it can: the masked stored token says
 * nothing about the real one, and an empty field holds none.
 */
export function tokenTestRefusal(typed: string): string | null {
  return typed === "" || typed.startsWith("•") ? MASKED_TOKEN_MESSAGE : null;
}

export type MollieTokenFormValues = { apiToken: string };
export type MollieTerminalFormValues = { terminalId: string };

// Each part sends none for the other's value, so saving one keeps the other.
export function mollieTokenToSave(v: MollieTokenFormValues): MollieSettings {
  return { apiToken: trimmedOrNull(v.apiToken), terminalId: null };
}

export function mollieTerminalToSave(v: MollieTerminalFormValues): MollieSettings {
  return { apiToken: null, terminalId: trimmedOrNull(v.terminalId) };
}

const TERMINALS = { one: "terminál", few: "terminály", other: "terminálů" };
const FOUND = { one: "Nalezen", few: "Nalezeny", other: "Nalezeno" };

/** "Nalezen 1 terminál", "Nalezeny 3 terminály", "Nalezeno 5 terminálů". */
export function terminalsFoundText(count: number, fmt: Pick<Formatter, "plural" | "count">): string {
  return `Spojení navázáno. ${fmt.plural(count, FOUND)} ${fmt.count(count, TERMINALS)}.`;
}
