// Pure rules of the staff and profile forms. Names are checked in the trimmed form in which they
// are saved; PINs are secrets and are sent exactly as typed.
import type { UserRole } from "../../commands/users";
import type { FormErrors } from "../settings/settingsRules";

export const PIN_MIN_LENGTH = 4;
const PIN_TOO_SHORT = "PIN musí mít alespoň 4 znaky";

export type UserFormValues = { name: string; role: UserRole; pin: string };

export const INITIAL_NEW_USER: UserFormValues = { name: "", role: "CASHIER", pin: "" };

export const ROLE_CHOICES: { value: UserRole; label: string }[] = [
  { value: "CASHIER", label: "Pokladní" },
  { value: "MANAGER", label: "Manažer" },
];

/** A new user needs a PIN; an edit may leave it empty to keep the old one. */
export function validateUser(v: UserFormValues, mode: "new" | "edit"): FormErrors<keyof UserFormValues> {
  const errors: FormErrors<keyof UserFormValues> = {};
  if (v.name.trim() === "") errors.name = "Jméno je povinné";
  if (!(mode === "edit" && v.pin === "") && v.pin.length < PIN_MIN_LENGTH) errors.pin = PIN_TOO_SHORT;
  return errors;
}

export function userToSend(v: UserFormValues): { name: string; role: UserRole; pin: string } {
  return { name: v.name.trim(), role: v.role, pin: v.pin };
}

export type NameFormValues = { name: string };

export function validateProfileName(v: NameFormValues): FormErrors<"name"> {
  return v.name.trim() === "" ? { name: "Jméno nesmí být prázdné" } : {};
}

export type PinFormValues = { currentPin: string; newPin: string; confirmNewPin: string };

export const INITIAL_PIN_VALUES: PinFormValues = { currentPin: "", newPin: "", confirmNewPin: "" };

export function validatePinChange(v: PinFormValues): FormErrors<keyof PinFormValues> {
  const errors: FormErrors<keyof PinFormValues> = {};
  if (v.currentPin.length < 1) errors.currentPin = "Zadejte aktuální PIN";
  if (v.newPin.length < PIN_MIN_LENGTH) errors.newPin = PIN_TOO_SHORT;
  if (v.confirmNewPin !== v.newPin) errors.confirmNewPin = "Zadané PIN kódy se neshodují";
  return errors;
}
