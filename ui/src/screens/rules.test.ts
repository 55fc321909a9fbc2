import { describe, expect, test } from "vitest";
import { toMinorUnits } from "../commands/currency";
import type { CategoryId, TaxId } from "../commands/ids";
import {
  codesText,
  goodsToSend,
  initialGoodsValues,
  validateGoods,
  validateVoucher,
  voucherToSend,
  voucherVatKind,
  type GoodsFormValues,
  type VoucherFormValues,
} from "./catalog/catalogRules";
import {
  auditExportDefaultPath,
  backupExportDefaultPath,
  backupHoldsLines,
  formatBackupDate,
  restoreNoticeText,
  registerNoticeText,
  restoreReplacesLines,
  severityColor,
  trailStartText,
  soundChainText,
} from "./settings/backupRules";
import {
  documentToSend,
  initialPeriodValues,
  periodToSend,
  sortPeriods,
  validateDocument,
  validatePeriod,
  validateTax,
  changesRateValue,
  type PeriodFormValues,
} from "./settings/settingsRules";
import { makeFormatter } from "../shell/formatters";
import { userToSend, validatePinChange, validateProfileName, validateUser } from "./staff/staffRules";

const TAX = "0193a1b2-0000-7000-8000-000000000001" as TaxId;
const CAT = "0193a1b2-0000-7000-8000-000000000002" as CategoryId;

describe("the audit's sound chain in words agreeing with its count", () => {
  const fmt = makeFormatter("cs-CZ");
  test.each([
    [1, "Jediný záznam v databázi audit.db má platný"],
    [3, "Všechny 3 záznamy v databázi audit.db mají platný"],
    [5, "Všech 5 záznamů v databázi audit.db má platný"],
    [22, "Všech 22 záznamů v databázi audit.db má platný"],
  ])("%d entries", (n, start) => {
    const { lead, rest } = soundChainText(n, fmt);
    expect(`${lead}audit.db${rest}`.startsWith(start)).toBe(true);
  });
});

describe("file names and dates of the backup and audit screens", () => {
  // Local time: the stamp follows the desktop's clock, with minutes and no seconds.
  const at = new Date(2026, 2, 7, 9, 5, 59);
  test.each([
    [backupExportDefaultPath(at), "pos-backup-2026-03-07_0905.db"],
    [auditExportDefaultPath(at, "db"), "audit_export_2026-03-07_09-05.db"],
    [auditExportDefaultPath(at, "json"), "audit_export_2026-03-07_09-05.json"],
  ])("%s", (got, want) => expect(got).toBe(want));

  test.each([
    ["", "Neznámé"],
    ["not a time", "Neznámé"],
    [new Date(2026, 0, 31, 23, 4, 5).toISOString().replace(/\.\d+Z$/, "Z"), "31.01.2026 23:04:05"],
  ])("backup created %j shows %s", (createdAt, text) => expect(formatBackupDate(createdAt)).toBe(text));

  test.each([
    ["CRITICAL", "red"],
    ["WARN", "orange"],
    ["warn", "orange"],
    ["INFO", "blue"],
    ["SOMETHING", "blue"],
  ])("severity %s is %s", (severity, color) => expect(severityColor(severity)).toBe(color));
});

describe("what the restore confirmation says it replaces", () => {
  test.each([
    [
      "an open shift, its documents and a backup dated by its last document",
      {
        openShift: "UZ-01-2027-0004",
        lastDocument: "PRO-01-2027-0123",
        backupContents: { lastDocumentAt: "2026-12-17T17:04:11Z" },
        backupFileAt: "2026-12-17T17:05:00Z",
      },
      [
        "Poslední doklad zálohy je z 17.12.2026 18:04:11: vše, co vzniklo později, bude nahrazeno (čas souboru zálohy: 17.12.2026 18:05:00).",
        "Otevřená směna UZ-01-2027-0004 a všechny doklady vystavené od vytvoření zálohy (poslední doklad PRO-01-2027-0123) budou nahrazeny stavem ze zálohy.",
      ],
    ],
    [
      "a backup copied to this PC today: its last document leads, the copy's time only beside it",
      { openShift: null, lastDocument: null, backupContents: { lastDocumentAt: "2026-11-20T15:00:00Z" }, backupFileAt: "2026-12-17T08:00:00Z" },
      ["Poslední doklad zálohy je z 20.11.2026 16:00:00: vše, co vzniklo později, bude nahrazeno (čas souboru zálohy: 17.12.2026 09:00:00)."],
    ],
    [
      "a backup without documents",
      { openShift: null, lastDocument: null, backupContents: { lastDocumentAt: null }, backupFileAt: "2026-12-17T08:00:00Z" },
      ["Záloha neobsahuje žádný doklad (čas souboru zálohy: 17.12.2026 09:00:00)."],
    ],
    [
      "a file whose contents could not be read: its time is named as the file's",
      { openShift: null, lastDocument: null, backupContents: null, backupFileAt: "2026-12-17T08:00:00Z" },
      ["Čas souboru zálohy: 17.12.2026 09:00:00 (u zkopírované zálohy je to čas kopírování, ne stáří dat)."],
    ],
    [
      "an open shift without documents, a file of the operator's",
      { openShift: "UZ-01-2027-0004", lastDocument: null, backupContents: null, backupFileAt: null },
      ["Otevřená směna UZ-01-2027-0004 a všechny doklady vystavené od vytvoření zálohy budou nahrazeny stavem ze zálohy."],
    ],
    [
      "no open shift, documents made",
      { openShift: null, lastDocument: "VRA-01-2027-0002", backupContents: null, backupFileAt: null },
      ["Všechny doklady vystavené od vytvoření zálohy (poslední doklad VRA-01-2027-0002) budou nahrazeny stavem ze zálohy."],
    ],
    ["nothing known", { openShift: null, lastDocument: null, backupContents: null, backupFileAt: null }, []],
  ])("%s", (_, replaces, lines) => expect(restoreReplacesLines(replaces)).toEqual(lines));
});

describe("what the restore confirmation says the backup holds", () => {
  test.each([
    [
      "a sale and a refund",
      { lastSaleNumber: "PRO-01-2026-0023", lastSaleAt: "2026-12-17T15:30:00Z", lastRefundNumber: "VRA-01-2026-0002", lastRefundAt: "2026-12-16T09:00:00.123Z" },
      ["Poslední prodej v záloze: PRO-01-2026-0023 z 17.12.2026 16:30:00.", "Poslední vratka v záloze: VRA-01-2026-0002 z 16.12.2026 10:00:00."],
    ],
    [
      "no document at all",
      { lastSaleNumber: null, lastSaleAt: null, lastRefundNumber: null, lastRefundAt: null },
      ["Záloha neobsahuje žádný prodej.", "Záloha neobsahuje žádnou vratku."],
    ],
  ])("%s", (_, holds, lines) => expect(backupHoldsLines(holds)).toEqual(lines));
});

describe("where the verified trail says it starts", () => {
  test.each([
    ["a trail from the first start", [{ timestamp: "2026-01-05T07:00:00Z", action: "SYSTEM_INITIALIZED" }, { timestamp: "2026-01-05T07:00:01Z", action: "APP_STARTED" }], "Auditní log je veden od 05.01.2026 08:00:00."],
    [
      "a trail made anew beside documents",
      [
        { timestamp: "2026-12-17T09:00:00Z", action: "SYSTEM_INITIALIZED" },
        { timestamp: "2026-12-17T09:00:00.1Z", action: "APP_STARTED" },
        { timestamp: "2026-12-17T09:00:00.2Z", action: "AUDIT_TRAIL_MISSING" },
      ],
      "Předchozí auditní log chybí: tento log začíná 17.12.2026 10:00:00, starší události a doklady v něm zapsány nejsou.",
    ],
    ["nothing read", [], null],
  ])("%s", (_, first, text) => expect(trailStartText(first)).toBe(text));
});

describe("what the register tells whoever is at it while the numbers wait", () => {
  test.each([
    ["TRAIL_SHORT", "Po obnově zálohy chybí v pokladně doklady vystavené po jejím vytvoření, a čísla dokladů proto nejsou ověřena: "],
    ["TRAIL_UNREADABLE", "Auditní log se nepodařilo přečíst, a čísla dokladů proto nejsou ověřena: "],
  ])("%s", (reason, lead) =>
    expect(registerNoticeText({ reason, backupUntil: null, trailFrom: null })).toBe(
      `${lead}prodej, vratku, pohyb hotovosti ani otevření či uzavření směny teď nelze uložit, aby se číslo už vydaného dokladu nepoužilo znovu. Vedoucí musí nejprve zkontrolovat čísla dokladů v Nastavení → Číselné řady a kontrolu potvrdit.`,
    ),
  );
});

describe("what the register tells the manager after a restore it could not vouch for", () => {
  const check =
    "Do kontroly pokladna nevystaví žádný doklad. Zkontrolujte poslední vydané (papírové) doklady, případně zvyšte čísla řad v Nastavení → Číselné řady a kontrolu potvrďte.";
  test.each([
    [
      "the trail began after the backup",
      { reason: "TRAIL_SHORT", backupUntil: "2026-12-17T15:30:00Z", trailFrom: "2026-12-20T07:00:00.5Z" },
      `Doklady vystavené po vytvoření obnovené zálohy (poslední doklad zálohy je z 17.12.2026 16:30:00) v pokladně nejsou. Auditní log začíná až 20.12.2026 08:00:00. ${check}`,
    ],
    [
      "the trail could not be read",
      { reason: "TRAIL_UNREADABLE", backupUntil: "2026-12-17T15:30:00Z", trailFrom: null },
      `Auditní log se nepodařilo přečíst, a čísla již vydaných dokladů proto nebylo možné podle něj ověřit; řady pokračují podle databáze pokladny. ${check}`,
    ],
  ])("%s", (_, notice, text) => expect(restoreNoticeText(notice)).toBe(text));
});

describe("fiscal period form", () => {
  test("proposes next calendar year, ending at the last millisecond of 31 December", () => {
    const values = initialPeriodValues(new Date(2026, 11, 15, 20, 0));
    expect(values).toEqual({ code: "", name: "", startDate: "2027-01-01", endDate: "2027-12-31" });
    const sent = periodToSend({ ...values, code: " 2027 ", name: " Rok 2027 " });
    expect(sent.code).toBe("2027");
    expect(sent.name).toBe("Rok 2027");
    expect(sent.startDate.getTime()).toBe(new Date(2027, 0, 1, 0, 0, 0, 0).getTime());
    expect(sent.endDate.getTime()).toBe(new Date(2027, 11, 31, 23, 59, 59, 999).getTime());
  });

  const ok: PeriodFormValues = { code: "2027", name: "Rok 2027", startDate: "2027-01-01", endDate: "2027-12-31" };
  test.each<[string, Partial<PeriodFormValues>, Record<string, string>]>([
    ["complete", {}, {}],
    ["blank code", { code: "   " }, { code: "Značka je povinná" }],
    ["blank name", { name: " " }, { name: "Název je povinný" }],
    ["no start", { startDate: null }, { startDate: "Vyberte datum začátku" }],
    ["impossible start", { startDate: "2027-02-30" }, { startDate: "Zadejte platné datum" }],
    ["no end", { endDate: null }, { endDate: "Zadejte platné datum" }],
    ["garbage end", { endDate: "31.12.2027" }, { endDate: "Zadejte platné datum" }],
  ])("%s", (_, change, errors) => expect(validatePeriod({ ...ok, ...change })).toEqual(errors));

  test("lists the newest start first", () => {
    const p = (y: number) => ({ code: String(y), startDate: new Date(y, 0, 1) });
    expect(sortPeriods([p(2025), p(2027), p(2026)]).map((x) => x.code)).toEqual(["2027", "2026", "2025"]);
  });
});

describe("legal document form", () => {
  test.each<[string, string, string | undefined]>([
    ["zero days", "0", undefined],
    ["a year", "365", undefined],
    ["numeric text", "30", undefined],
    ["negative", "-1", "Počet dnů musí být nezáporný."],
    ["empty", "", "Počet dnů musí být nezáporný."],
    ["fraction", "1.5", "Zadejte celý počet dnů."],
    ["fraction with a comma", "1,5", "Zadejte celý počet dnů."],
    ["letters after digits", "12abc", "Počet dnů musí být číslo."],
    ["letters", "abc", "Počet dnů musí být číslo."],
  ])("%s", (_, days, error) => {
    expect(validateDocument({ name: "GDPR", retentionDays: days, isDefault: false }).retentionDays).toBe(error);
  });

  test("a name of spaces is refused and a name is saved trimmed", () => {
    expect(validateDocument({ name: "  ", retentionDays: "1", isDefault: false }).name).toBe("Název je povinný.");
    expect(documentToSend({ name: "  Souhlas ", retentionDays: "30", isDefault: true })).toEqual({
      name: "Souhlas",
      retentionDays: 30,
      isDefault: true,
    });
  });
});

describe("VAT rate form", () => {
  test.each<[string, string, string, Record<string, string>]>([
    ["standard", "Základní", "21", {}],
    ["zero rate", "Nulová", "0", {}],
    ["decimal comma", "Snížená", "12,5", {}],
    ["negative", "Záporná", "-1", { rate: "Sazba nesmí být záporná" }],
    ["empty rate", "Prázdná", "", { rate: "Zadejte výši sazby (%)" }],
    ["letters", "Text", "12abc", { rate: "Zadejte výši sazby (%)" }],
    ["three places", "Přesná", "12,345", { rate: "Sazba může mít nejvýše dvě desetinná místa" }],
    ["blank name", "   ", "10", { name: "Zadejte název sazby" }],
    ["a hundred", "Celá", "100", {}],
    ["above a hundred", "Překlep", "100,01", { rate: "Sazba DPH nesmí být vyšší než 100 %." }],
    ["a slip of the comma", "Překlep", "500", { rate: "Sazba DPH nesmí být vyšší než 100 %." }],
  ])("%s", (_, name, rate, errors) => expect(validateTax({ name, rate })).toEqual(errors));
});

describe("the warning that a rate's new value reaches the products using it", () => {
  const stored = { rate: 12 };
  test.each<[string, { rate: number } | null, string, boolean]>([
    ["a new value", stored, "10", true],
    ["a new value with a comma", stored, "12,5", true],
    ["the same value", stored, "12", false],
    ["the same value written otherwise", stored, "12,00", false],
    ["a value not yet readable", stored, "1x", false],
    ["an emptied field", stored, "", false],
    ["a rate being created", null, "10", false],
  ])("%s", (_, tax, rate, warns) => expect(changesRateValue(tax, { name: "Snížená", rate })).toBe(warns));
});

describe("goods form", () => {
  const ok: GoodsFormValues = { ...initialGoodsValues(), name: "Káva", price: "12,5", taxId: TAX };
  test.each<[string, Partial<GoodsFormValues>, Record<string, string>]>([
    ["complete", {}, {}],
    ["free of charge", { price: "0" }, {}],
    ["blank name", { name: "   " }, { name: "Název je povinný" }],
    ["no price", { price: "" }, { price: "Cena je povinná" }],
    ["negative price", { price: "-0,01" }, { price: "Cena musí být nezáporná" }],
    ["price with letters", { price: "12abc" }, { price: "Cena musí být číslo" }],
    ["priority with letters", { priority: "abc" }, { priority: "Priorita musí být číslo" }],
    ["price in haléře", { price: "0,285" }, { price: "Cena může mít nejvýše dvě desetinná místa" }],
    ["no rate", { taxId: null }, { taxId: "Sazba DPH je povinná" }],
    ["priority 0", { priority: "0" }, {}],
    ["negative priority", { priority: "-1" }, { priority: "Priorita musí být nezáporná" }],
    ["fractional priority", { priority: "2.7" }, { priority: "Priorita musí být celé číslo" }],
    ["largest priority", { priority: "2147483647" }, {}],
    ["priority past 32 bits", { priority: "2147483648" }, { priority: "Priorita může být nejvýše 2 147 483 647" }],
    ["priority of twenty digits", { priority: "99999999999999999999" }, { priority: "Priorita může být nejvýše 2 147 483 647" }],
  ])("%s", (_, change, errors) => expect(validateGoods({ ...ok, ...change })).toEqual(errors));

  test("sends minor units, trimmed text and null for empty fields", () => {
    const sent = goodsToSend({ ...ok, name: " Káva ", price: "12,5", categoryId: CAT, plu: " ", sku: " 859 " });
    expect({ ...sent, priceGross: toMinorUnits(sent.priceGross) }).toEqual({
      name: "Káva",
      priceGross: 1250,
      taxId: TAX,
      categoryId: CAT,
      priority: null,
      plu: null,
      sku: "859",
      ean: null,
    });
    expect(toMinorUnits(goodsToSend({ ...ok, price: "1 234,56", priority: "3" }).priceGross)).toBe(123456);
    expect(goodsToSend({ ...ok, priority: "3" }).priority).toBe(3);
    // Only accepted values are ever turned into data: a refused one is no zero.
    expect(() => goodsToSend({ ...ok, price: "-25" })).toThrow("Cena musí být nezáporná");
    expect(() => goodsToSend({ ...ok, priority: "2.7" })).toThrow("Priorita musí být celé číslo");
  });

  test.each([
    [{ plu: null, sku: null, ean: null }, "-"],
    [{ plu: "12", sku: null, ean: "8590001" }, "12 / 8590001"],
    [{ plu: "1", sku: "A", ean: "2" }, "1 / A / 2"],
  ])("codes %j show %s", (codes, text) => expect(codesText(codes)).toBe(text));
});

describe("voucher product form", () => {
  const ok: VoucherFormValues = { name: "Poukaz 500", price: "500", isVariablePrice: false, taxId: TAX, categoryId: null, priority: "" };
  test.each<[string, Partial<VoucherFormValues>, Record<string, string>]>([
    ["complete", {}, {}],
    ["blank name", { name: "  " }, { name: "Název je povinný" }],
    ["no value", { price: "" }, { price: "Cena je povinná" }],
    ["no value but variable", { price: "", isVariablePrice: true }, {}],
    ["negative value but variable", { price: "-5", isVariablePrice: true }, {}],
    ["negative value", { price: "-5" }, { price: "Cena musí být nezáporná" }],
    ["negative priority", { priority: "-3" }, { priority: "Priorita musí být nezáporná" }],
    ["priority past 32 bits", { priority: "3000000000" }, { priority: "Priorita může být nejvýše 2 147 483 647" }],
    ["no rate", { taxId: null }, { taxId: "Sazba DPH je povinná" }],
  ])("%s", (_, change, errors) => expect(validateVoucher({ ...ok, ...change })).toEqual(errors));

  test("a variable price is sent as 0 with the flag", () => {
    const sent = voucherToSend({ ...ok, price: "999", isVariablePrice: true, name: " Volný " });
    expect({ name: sent.name, price: toMinorUnits(sent.priceGross), flag: sent.isVariablePrice }).toEqual({
      name: "Volný",
      price: 0,
      flag: true,
    });
  });

  const decimal = makeFormatter("cs-CZ").decimal;
  test.each<[number | undefined, string | undefined]>([
    [0, "Víceúčelový (MPV)"],
    [21, "Jednoúčelový (SPV) - 21% DPH"],
    [12.5, "Jednoúčelový (SPV) - 12,5% DPH"],
    [undefined, undefined],
  ])("rate %s is %s", (rate, label) => expect(voucherVatKind(rate, decimal)?.label).toBe(label));
});

describe("staff and profile forms", () => {
  test.each<[string, "new" | "edit", string, string, Record<string, string>]>([
    ["new with PIN", "new", "Jana", "1234", {}],
    ["new without PIN", "new", "Jana", "", { pin: "PIN musí mít alespoň 4 znaky" }],
    ["new with 3 digits", "new", "Jana", "123", { pin: "PIN musí mít alespoň 4 znaky" }],
    ["edit keeping PIN", "edit", "Jana", "", {}],
    ["edit with 3 digits", "edit", "Jana", "123", { pin: "PIN musí mít alespoň 4 znaky" }],
    ["blank name", "new", "   ", "1234", { name: "Jméno je povinné" }],
  ])("%s", (_, mode, name, pin, errors) => expect(validateUser({ name, role: "CASHIER", pin }, mode)).toEqual(errors));

  test("a user is saved with the trimmed name and the PIN as typed", () => {
    expect(userToSend({ name: "  Jana Nová ", role: "MANAGER", pin: " 1234" })).toEqual({
      name: "Jana Nová",
      role: "MANAGER",
      pin: " 1234",
    });
  });

  test.each([
    ["Jana", {}],
    ["   ", { name: "Jméno nesmí být prázdné" }],
    ["", { name: "Jméno nesmí být prázdné" }],
  ])("profile name %j", (name, errors) => expect(validateProfileName({ name })).toEqual(errors));

  test.each<[string, string, string, string, Record<string, string>]>([
    ["valid", "1111", "2222", "2222", {}],
    ["no current", "", "2222", "2222", { currentPin: "Zadejte aktuální PIN" }],
    ["short new", "1111", "222", "222", { newPin: "PIN musí mít alespoň 4 znaky" }],
    ["different confirmation", "1111", "2222", "2223", { confirmNewPin: "Zadané PIN kódy se neshodují" }],
  ])("PIN change %s", (_, currentPin, newPin, confirmNewPin, errors) =>
    expect(validatePinChange({ currentPin, newPin, confirmNewPin })).toEqual(errors));
});
