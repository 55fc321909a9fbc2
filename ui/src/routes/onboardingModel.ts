// What the first-run wizard collects and the one run of calls that writes it. Kept apart from
// the screen so the rules can be checked without a window.
import { z } from "zod";
import { readNumberField, type NumberRule } from "../commands/numberText";
import { numberingErrors } from "../screens/settings/settingsForms";

export const onboardingSchema = z
  .object({
  companyName: z.string().min(1, "Název firmy je povinný"),
  ico: z.string().min(1, "IČO je povinné"),
  dic: z.string(),
  isVatPayer: z.boolean(),
  address: z.string().min(1, "Adresa provozovny je povinná"),
  deviceId: z.string().min(1, "Zadejte kód pokladny"),
  salePrefix: z.string().min(1, "Povinné"),
  refundPrefix: z.string().min(1, "Povinné"),
  closurePrefix: z.string().min(1, "Povinné"),
  cashInPrefix: z.string().min(1, "Povinné"),
  cashOutPrefix: z.string().min(1, "Povinné"),
  managerName: z.string().min(1, "Zadejte jméno manažera"),
  managerPin: z.string().min(4, "PIN musí obsahovat alespoň 4 znaky"),
  })
  // The numbering step answers for the same rules as the numbering settings.
  .superRefine((v, ctx) => {
    for (const [path, message] of Object.entries(numberingErrors(v))) ctx.addIssue({ code: "custom", path: [path], message });
  });
export type OnboardingValues = z.infer<typeof onboardingSchema>;

export const initialOnboardingValues: OnboardingValues = {
  companyName: "",
  ico: "",
  dic: "",
  isVatPayer: false,
  address: "",
  deviceId: "01",
  salePrefix: "PRO",
  refundPrefix: "VRA",
  closurePrefix: "UZ",
  cashInPrefix: "VKL",
  cashOutPrefix: "VYB",
  managerName: "",
  managerPin: "",
};

export type TaxRateDraft = { name: string; rate: number };

export const vatPayerRates = (): TaxRateDraft[] => [
  { name: "Základní", rate: 21 },
  { name: "Snížená", rate: 12 },
  { name: "Osvobozeno", rate: 0 },
];
export const nonPayerRates = (): TaxRateDraft[] => [{ name: "Neplátce DPH", rate: 0 }];
export const ratesFor = (isVatPayer: boolean) => (isVatPayer ? vatPayerRates() : nonPayerRates());

// The new-rate field of the wizard takes a percentage from 0 to 100; what it cannot take is
// refused with a message under it, never added as another rate.
export const NEW_RATE_RULE: NumberRule = {
  required: "Zadejte výši sazby (%)",
  invalid: "Zadejte výši sazby (%)",
  min: { value: 0, message: "Sazba nesmí být záporná" },
  max: { value: 100, message: "Sazba nesmí být vyšší než 100 %" },
  decimals: { places: 2, message: "Sazba může mít nejvýše dvě desetinná místa" },
};

/**
 * The list with one more rate. A blank name does nothing; a rate the field cannot take leaves
 * the list as it is and gives the message to show.
 */
export function withAddedRate(rates: TaxRateDraft[], name: string, rate: string): { rates: TaxRateDraft[]; error: string | null } {
  const trimmed = name.trim();
  if (trimmed === "") return { rates, error: null };
  const reading = readNumberField(rate, NEW_RATE_RULE);
  if (reading.error !== null || reading.value === null) return { rates, error: reading.error ?? NEW_RATE_RULE.invalid };
  return { rates: [...rates, { name: trimmed, rate: reading.value }], error: null };
}

// The fields each step answers for; "Další krok" moves on only when these are clean.
export const STEP_FIELDS: (keyof OnboardingValues)[][] = [
  [],
  ["companyName", "ico", "dic", "isVatPayer", "address"],
  ["deviceId", "salePrefix", "refundPrefix", "closurePrefix", "cashInPrefix", "cashOutPrefix"],
  [],
  ["managerName", "managerPin"],
];
export const TAX_STEP = 3;
export const STEP_COUNT = 5;

/** The calendar year of `now` in local time: its first instant and its last whole second. */
export function firstFiscalPeriod(now: Date) {
  const year = now.getFullYear();
  return {
    code: String(year),
    name: `Rok ${year}`,
    startDate: new Date(year, 0, 1, 0, 0, 0, 0),
    endDate: new Date(year, 11, 31, 23, 59, 59, 0),
  };
}

export type OnboardingApi = {
  updateCompanySettings: (data: {
    companyName: string;
    ico: string;
    dic: string | null;
    isVatPayer: boolean;
    address: string;
    registryInfo: string;
  }) => Promise<unknown>;
  updateSequenceSettings: (data: {
    deviceId: string;
    salePrefix: string;
    refundPrefix: string;
    closurePrefix: string;
    cashInPrefix: string;
    cashOutPrefix: string;
  }) => Promise<unknown>;
  addTax: (data: { name: string; rate: number }) => Promise<unknown>;
  addUser: (data: { name: string; role: "MANAGER"; pin: string }) => Promise<unknown>;
  addFiscalPeriod: (p: { code: string; name: string; startDate: Date; endDate: Date }) => Promise<unknown>;
  checkSetupStatus: () => Promise<unknown>;
};

// Strictly one call after another: each one waits for the answer of the one before, so a
// failure stops the run where it happened.
export async function finishOnboarding(
  values: OnboardingValues,
  rates: TaxRateDraft[],
  api: OnboardingApi,
  now: Date = new Date(),
): Promise<void> {
  const dic = values.dic.trim();
  await api.updateCompanySettings({
    companyName: values.companyName.trim(),
    ico: values.ico.trim(),
    dic: dic === "" ? null : dic,
    isVatPayer: values.isVatPayer,
    address: values.address.trim(),
    registryInfo: "",
  });
  await api.updateSequenceSettings({
    deviceId: values.deviceId.trim(),
    salePrefix: values.salePrefix.trim(),
    refundPrefix: values.refundPrefix.trim(),
    closurePrefix: values.closurePrefix.trim(),
    cashInPrefix: values.cashInPrefix.trim(),
    cashOutPrefix: values.cashOutPrefix.trim(),
  });
  for (const rate of rates) await api.addTax({ name: rate.name.trim(), rate: rate.rate });
  await api.addUser({ name: values.managerName.trim(), role: "MANAGER", pin: values.managerPin.trim() });
  await api.addFiscalPeriod(firstFiscalPeriod(now));
  await api.checkSetupStatus();
}
