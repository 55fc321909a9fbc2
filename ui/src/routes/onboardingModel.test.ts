import { describe, expect, it } from "vitest";
import {
  finishOnboarding,
  firstFiscalPeriod,
  initialOnboardingValues,
  nonPayerRates,
  onboardingSchema,
  ratesFor,
  withAddedRate,
  type OnboardingApi,
  type OnboardingValues,
} from "./onboardingModel";

const filled: OnboardingValues = {
  ...initialOnboardingValues,
  companyName: "  Pekárna U Lípy s.r.o. ",
  ico: " 12345678 ",
  dic: "   ",
  isVatPayer: true,
  address: " Lesní 15, 123 45 Město ",
  deviceId: " 02 ",
  salePrefix: " PRO ",
  managerName: "  Jana Nováková ",
  managerPin: " 1234 ",
};

function recordingApi(failAt?: string) {
  const calls: { name: string; arg: unknown }[] = [];
  const step = (name: string) => async (arg?: unknown) => {
    // Each call must have been answered before the next starts; the awaits below prove it.
    await Promise.resolve();
    calls.push({ name, arg });
    if (name === failAt) throw new Error(`${name} failed`);
  };
  const api: OnboardingApi = {
    updateCompanySettings: step("update_company_settings"),
    updateSequenceSettings: step("update_sequence_settings"),
    addTax: step("add_tax"),
    addUser: step("add_user"),
    addFiscalPeriod: step("add_fiscal_period"),
    checkSetupStatus: step("get_setup_status"),
  };
  return { calls, api };
}

describe("the wizard's final run", () => {
  it("writes everything in order, trimmed, and a blank DIČ as null", async () => {
    const { calls, api } = recordingApi();
    await finishOnboarding(filled, ratesFor(true), api, new Date(2026, 5, 15, 12, 0));
    expect(calls.map((c) => c.name)).toEqual([
      "update_company_settings",
      "update_sequence_settings",
      "add_tax",
      "add_tax",
      "add_tax",
      "add_user",
      "add_fiscal_period",
      "get_setup_status",
    ]);
    expect(calls[0]?.arg).toEqual({
      companyName: "Pekárna U Lípy s.r.o.",
      ico: "12345678",
      dic: null,
      isVatPayer: true,
      address: "Lesní 15, 123 45 Město",
      registryInfo: "",
    });
    expect(calls[1]?.arg).toEqual({
      deviceId: "02",
      salePrefix: "PRO",
      refundPrefix: "VRA",
      closurePrefix: "UZ",
      cashInPrefix: "VKL",
      cashOutPrefix: "VYB",
    });
    expect(calls.slice(2, 5).map((c) => c.arg)).toEqual([
      { name: "Základní", rate: 21 },
      { name: "Snížená", rate: 12 },
      { name: "Osvobozeno", rate: 0 },
    ]);
    expect(calls[5]?.arg).toEqual({ name: "Jana Nováková", role: "MANAGER", pin: "1234" });
  });

  it("writes exactly one rate for a non-payer", async () => {
    const { calls, api } = recordingApi();
    await finishOnboarding({ ...filled, isVatPayer: false }, nonPayerRates(), api);
    expect(calls.filter((c) => c.name === "add_tax").map((c) => c.arg)).toEqual([{ name: "Neplátce DPH", rate: 0 }]);
  });

  it("stops at the first failure", async () => {
    const { calls, api } = recordingApi("add_user");
    await expect(finishOnboarding(filled, ratesFor(false), api)).rejects.toThrow("add_user failed");
    expect(calls.map((c) => c.name)).toEqual(["update_company_settings", "update_sequence_settings", "add_tax", "add_user"]);
  });

  it.each([
    { now: new Date(2026, 5, 15), start: "2025-12-31T23:00:00.000Z", end: "2026-12-31T22:59:59.000Z", code: "2026" },
    { now: new Date(2026, 0, 1, 0, 5), start: "2025-12-31T23:00:00.000Z", end: "2026-12-31T22:59:59.000Z", code: "2026" },
    { now: new Date(2027, 11, 31, 23, 30), start: "2026-12-31T23:00:00.000Z", end: "2027-12-31T22:59:59.000Z", code: "2027" },
  ])("the first fiscal period of $code covers the local calendar year", ({ now, start, end, code }) => {
    const p = firstFiscalPeriod(now);
    expect(p.code).toBe(code);
    expect(p.name).toBe(`Rok ${code}`);
    expect(p.startDate.toISOString()).toBe(start);
    expect(p.endDate.toISOString()).toBe(end);
  });
});

describe("the wizard's rate list", () => {
  it("switches whole lists and never keeps hand-added rates", () => {
    expect(ratesFor(true).map((r) => r.name)).toEqual(["Základní", "Snížená", "Osvobozeno"]);
    expect(ratesFor(false)).toEqual([{ name: "Neplátce DPH", rate: 0 }]);
  });

  it.each([
    { name: "Snížená 2", rate: "10", added: { name: "Snížená 2", rate: 10 } },
    { name: "  Zvláštní  ", rate: "15,5", added: { name: "Zvláštní", rate: 15.5 } },
    { name: "Desetinná", rate: "7.5", added: { name: "Desetinná", rate: 7.5 } },
    { name: "Osvobozená", rate: "0", added: { name: "Osvobozená", rate: 0 } },
    { name: "Nejvyšší", rate: "100", added: { name: "Nejvyšší", rate: 100 } },
    { name: "   ", rate: "21", added: null },
  ])("adding $name with $rate", ({ name, rate, added }) => {
    const before = nonPayerRates();
    const after = withAddedRate(before, name, rate);
    expect(after.error).toBeNull();
    if (added === null) expect(after.rates).toBe(before);
    else expect(after.rates).toEqual([...before, added]);
  });

  // What the field cannot take stays out of the list, with the message shown under the field.
  it.each([
    { rate: "abc", error: "Zadejte výši sazby (%)" },
    { rate: "12abc", error: "Zadejte výši sazby (%)" },
    { rate: "", error: "Zadejte výši sazby (%)" },
    { rate: "  ", error: "Zadejte výši sazby (%)" },
    { rate: "-3", error: "Sazba nesmí být záporná" },
    { rate: "101", error: "Sazba nesmí být vyšší než 100 %" },
    { rate: "12,345", error: "Sazba může mít nejvýše dvě desetinná místa" },
  ])("refuses $rate: $error", ({ rate, error }) => {
    const before = nonPayerRates();
    const after = withAddedRate(before, "Nová", rate);
    expect(after.rates).toBe(before);
    expect(after.error).toBe(error);
  });
});

describe("the wizard's field rules", () => {
  const messages = (values: OnboardingValues) => {
    const r = onboardingSchema.safeParse(values);
    if (r.success) return {};
    return Object.fromEntries(r.error.issues.map((i) => [i.path.join("."), i.message]));
  };

  it("starts with the numbering defaults and requires the rest", () => {
    expect(messages(initialOnboardingValues)).toEqual({
      companyName: "Název firmy je povinný",
      ico: "IČO je povinné",
      address: "Adresa provozovny je povinná",
      managerName: "Zadejte jméno manažera",
      managerPin: "PIN musí obsahovat alespoň 4 znaky",
    });
  });

  it.each([
    { field: "deviceId", message: "Zadejte kód pokladny" },
    { field: "salePrefix", message: "Povinné" },
    { field: "refundPrefix", message: "Povinné" },
    { field: "closurePrefix", message: "Povinné" },
    { field: "cashInPrefix", message: "Povinné" },
    { field: "cashOutPrefix", message: "Povinné" },
  ])("an empty $field says $message", ({ field, message }) => {
    expect(messages({ ...filled, [field]: "" })).toEqual({ [field]: message });
  });

  it.each([
    { change: { deviceId: "0-2" }, field: "deviceId", message: "Kód pokladny nesmí obsahovat znak „-“" },
    { change: { cashInPrefix: "V-K" }, field: "cashInPrefix", message: "Prefix nesmí obsahovat znak „-“" },
    {
      change: { refundPrefix: "PRO" },
      field: "refundPrefix",
      message: "Prefix je stejný jako prefix prodejních účtenek, každý druh dokladu musí mít vlastní",
    },
  ])("the numbering step refuses $change", ({ change, field, message }) => {
    expect(messages({ ...filled, ...change })).toEqual({ [field]: message });
  });

  it.each([
    { pin: "123", ok: false },
    { pin: "1234", ok: true },
    { pin: "123456", ok: true },
  ])("a PIN of $pin.length characters passes: $ok", ({ pin, ok }) => {
    expect("managerPin" in messages({ ...filled, managerPin: pin })).toBe(!ok);
  });
});
