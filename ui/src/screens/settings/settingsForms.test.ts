import { makeFormatter } from "../../shell/formatters";
import { describe, expect, test } from "vitest";
import {
  bankToSave,
  IBAN_CHECK_FAILED,
  ibanProblem,
  NOT_AN_IBAN,
  validateBank,
  companyFormValues,
  companyToSave,
  differsFrom,
  mollieTerminalToSave,
  mollieTokenToSave,
  printerFormValues,
  printerToSave,
  sequenceFormValues,
  sequenceToSave,
  terminalsFoundText,
  tokenTestRefusal,
  validateCompany,
  validatePrinter,
  validateSequence,
  MASKED_TOKEN_MESSAGE,
  type CompanyFormValues,
  type PrinterFormValues,
  type SequenceFormValues,
} from "./settingsForms";

const COMPANY: CompanyFormValues = {
  companyName: "Kavárna U Lípy s.r.o.",
  ico: "12345678",
  dic: "CZ12345678",
  isVatPayer: true,
  address: "Lesní 15, 123 45 Město",
  registryInfo: "Zapsána u MS v Praze",
};

describe("company form", () => {
  test.each<[Partial<CompanyFormValues>, Partial<Record<keyof CompanyFormValues, string>>]>([
    [{}, {}],
    [{ companyName: "" }, { companyName: "Název firmy je povinný" }],
    [{ companyName: "   " }, { companyName: "Název firmy je povinný" }],
    [{ ico: " " }, { ico: "IČO je povinné" }],
    [{ address: "\t" }, { address: "Adresa provozovny je povinná" }],
    [{ dic: "   ", registryInfo: "  " }, {}],
    [
      { companyName: "", ico: "", address: "" },
      { companyName: "Název firmy je povinný", ico: "IČO je povinné", address: "Adresa provozovny je povinná" },
    ],
  ])("%j gives %j", (change, errors) => {
    expect(validateCompany({ ...COMPANY, ...change })).toEqual(errors);
  });

  test("is saved trimmed, a DIČ of spaces as none", () => {
    expect(
      companyToSave({ ...COMPANY, companyName: "  Kavárna ", ico: " 123 ", dic: "   ", address: " Lesní 1 ", registryInfo: "  " }),
    ).toEqual({ companyName: "Kavárna", ico: "123", dic: null, isVatPayer: true, address: "Lesní 1", registryInfo: "" });
    expect(companyToSave({ ...COMPANY, dic: " CZ1 " }).dic).toBe("CZ1");
  });

  test("starts from the record, absent texts empty and the switch off", () => {
    expect(companyFormValues({ companyName: "A", ico: "1", dic: null, address: "B", registryInfo: "" })).toEqual({
      companyName: "A",
      ico: "1",
      dic: "",
      isVatPayer: false,
      address: "B",
      registryInfo: "",
    });
  });
});

const SEQUENCE: SequenceFormValues = {
  deviceId: "01",
  salePrefix: "PRO",
  refundPrefix: "VRA",
  closurePrefix: "UZ",
  cashInPrefix: "VKL",
  cashOutPrefix: "VYB",
};

describe("numbering form", () => {
  test.each<[keyof SequenceFormValues, string]>([
    ["deviceId", "Kód pokladny je povinný"],
    ["salePrefix", "Prefix prodeje je povinný"],
    ["refundPrefix", "Prefix vratky je povinný"],
    ["closurePrefix", "Prefix uzávěrky je povinný"],
    ["cashInPrefix", "Prefix vkladu je povinný"],
    ["cashOutPrefix", "Prefix výběru je povinný"],
  ])("%s of spaces: %s", (field, message) => {
    expect(validateSequence({ ...SEQUENCE, [field]: "  " })).toEqual({ [field]: message });
    expect(validateSequence({ ...SEQUENCE, [field]: "" })).toEqual({ [field]: message });
  });

  test.each<[string, Partial<SequenceFormValues>, Partial<Record<keyof SequenceFormValues, string>>]>([
    ["a dash in the device code", { deviceId: "01-A" }, { deviceId: "Kód pokladny nesmí obsahovat znak „-“" }],
    ["a dash in a prefix", { closurePrefix: "U-Z" }, { closurePrefix: "Prefix nesmí obsahovat znak „-“" }],
    [
      "the refund prefix of the sales",
      { refundPrefix: " PRO" },
      { refundPrefix: "Prefix je stejný jako prefix prodejních účtenek, každý druh dokladu musí mít vlastní" },
    ],
    [
      "withdrawals numbered as deposits",
      { cashOutPrefix: "VKL" },
      { cashOutPrefix: "Prefix je stejný jako prefix vkladů, každý druh dokladu musí mít vlastní" },
    ],
    ["an empty prefix is only missing, not a repeat", { cashInPrefix: "", cashOutPrefix: "" }, {
      cashInPrefix: "Prefix vkladu je povinný",
      cashOutPrefix: "Prefix výběru je povinný",
    }],
  ])("refused: %s", (_, change, errors) => {
    expect(validateSequence({ ...SEQUENCE, ...change })).toEqual(errors);
  });

  test("a filled form passes and is saved trimmed", () => {
    expect(validateSequence(SEQUENCE)).toEqual({});
    expect(sequenceToSave({ ...SEQUENCE, deviceId: " BAR ", salePrefix: "PRO " })).toEqual({
      ...SEQUENCE,
      deviceId: "BAR",
      salePrefix: "PRO",
    });
    expect(sequenceFormValues(null)).toEqual({
      deviceId: "",
      salePrefix: "",
      refundPrefix: "",
      closurePrefix: "",
      cashInPrefix: "",
      cashOutPrefix: "",
    });
  });
});

const PRINTER: PrinterFormValues = { receiptWidthChars: "42", printerVid: "0519", printerPid: "0003" };
const WIDTH = "Šířka účtenky musí být celé číslo od 20 do 80";
const VID = "Vendor ID musí mít přesně 4 znaky (HEX)";
const PID = "Product ID musí mít přesně 4 znaky (HEX)";

describe("printer form", () => {
  test.each<[Partial<PrinterFormValues>, Partial<Record<keyof PrinterFormValues, string>>]>([
    [{ receiptWidthChars: "19" }, { receiptWidthChars: WIDTH }],
    [{ receiptWidthChars: "81" }, { receiptWidthChars: WIDTH }],
    [{ receiptWidthChars: "42,5" }, { receiptWidthChars: WIDTH }],
    [{ receiptWidthChars: "42.5" }, { receiptWidthChars: WIDTH }],
    [{ receiptWidthChars: "" }, { receiptWidthChars: WIDTH }],
    [{ receiptWidthChars: "abc" }, { receiptWidthChars: WIDTH }],
    [{ receiptWidthChars: "20" }, {}],
    [{ receiptWidthChars: "80" }, {}],
    [{ printerVid: "519" }, { printerVid: VID }],
    [{ printerVid: " 519" }, { printerVid: VID }],
    [{ printerVid: "05190" }, { printerVid: VID }],
    [{ printerPid: "3" }, { printerPid: PID }],
    [{ printerVid: "", printerPid: "" }, {}],
    [{ printerVid: "    ", printerPid: "    " }, {}],
    [{ printerVid: " 0519 " }, {}],
  ])("%j gives %j", (change, errors) => {
    expect(validatePrinter({ ...PRINTER, ...change })).toEqual(errors);
  });

  test.each<[Partial<PrinterFormValues>, { receiptWidthChars: number; printerVid: string | null; printerPid: string | null }]>([
    [{}, { receiptWidthChars: 42, printerVid: "0519", printerPid: "0003" }],
    [{ receiptWidthChars: "20", printerVid: " 04b8 " }, { receiptWidthChars: 20, printerVid: "04b8", printerPid: "0003" }],
    [{ receiptWidthChars: " 80 ", printerVid: "", printerPid: "    " }, { receiptWidthChars: 80, printerVid: null, printerPid: null }],
  ])("%j is saved as %j", (change, saved) => {
    expect(printerToSave({ ...PRINTER, ...change })).toEqual(saved);
  });

  test("starts at width 42 with no identifiers when the record has none", () => {
    expect(printerFormValues({ receiptWidthChars: 48, printerVid: null, printerPid: null })).toEqual({
      receiptWidthChars: "48",
      printerVid: "",
      printerPid: "",
    });
    expect(printerFormValues(null)).toEqual({ receiptWidthChars: "42", printerVid: "", printerPid: "" });
  });
});

describe("a form differs from its starting values", () => {
  test.each([
    [COMPANY, false],
    [{ ...COMPANY, ico: "87654321" }, true],
    [{ ...COMPANY, isVatPayer: false }, true],
    [{ ...COMPANY, companyName: `${COMPANY.companyName} ` }, true],
  ])("%j: %s", (values, differs) => {
    expect(differsFrom(values, COMPANY)).toBe(differs);
  });
});

describe("bank and card-service forms", () => {
  test.each<[string, string | null]>([
    ["", MASKED_TOKEN_MESSAGE],
    ["••••••••abcd", MASKED_TOKEN_MESSAGE],
    ["•", MASKED_TOKEN_MESSAGE],
    ["abcd••••", null],
    ["  novy-token  ", null],
    [" ••••abcd", null],
  ])("testing the token %j: %j", (typed, refusal) => {
    expect(tokenTestRefusal(typed)).toBe(refusal);
  });

  test("the bank form saves the IBAN in its electronic form and the token trimmed, empty as none", () => {
    expect(bankToSave({ merchantIban: "  cz65 0800 0000 1920 0014 5399 ", fioApiToken: " tok " })).toEqual({
      merchantIban: "CZ6508000000192000145399",
      fioApiToken: "tok",
    });
    expect(bankToSave({ merchantIban: "  ", fioApiToken: "" })).toEqual({ merchantIban: null, fioApiToken: null });
  });

  test.each([
    ["CZ65 0800 0000 1920 0014 5399", null],
    ["cz6508000000192000145399", null],
    ["CZ65\u00a00800\u00a00000 1920 0014 5399", null],
    ["SK38 1100 0000 0029 2681 2345", null],
    ["DE89 3704 0044 0532 0130 00", null],
    ["", null],
    ["CZ66 0800 0000 1920 0014 5399", IBAN_CHECK_FAILED],
    ["CZ65 0800 0000 1920 0014 5398", IBAN_CHECK_FAILED],
    ["CZ01 0800 0000 1920 0014 5399", IBAN_CHECK_FAILED],
    ["19-2000145399/0800", NOT_AN_IBAN],
    ["CZ65 0800 0000 1920 0014 539", NOT_AN_IBAN],
    ["CZ65-0800-0000-1920-0014-5399", NOT_AN_IBAN],
  ])("the IBAN %j: %j", (typed, problem) => {
    expect(ibanProblem(typed)).toBe(problem);
    expect(validateBank({ merchantIban: typed, fioApiToken: "" })).toEqual(problem === null ? {} : { merchantIban: problem });
  });

  test("the token and the terminal are each saved with none for the other", () => {
    expect(mollieTokenToSave({ apiToken: " test_abc " })).toEqual({ apiToken: "test_abc", terminalId: null });
    expect(mollieTokenToSave({ apiToken: "  " })).toEqual({ apiToken: null, terminalId: null });
    expect(mollieTerminalToSave({ terminalId: " term_1 " })).toEqual({ apiToken: null, terminalId: "term_1" });
    expect(mollieTerminalToSave({ terminalId: "" })).toEqual({ apiToken: null, terminalId: null });
  });

  test.each([
    [0, "Spojení navázáno. Nalezeno 0 terminálů."],
    [1, "Spojení navázáno. Nalezen 1 terminál."],
    [2, "Spojení navázáno. Nalezeny 2 terminály."],
    [4, "Spojení navázáno. Nalezeny 4 terminály."],
    [5, "Spojení navázáno. Nalezeno 5 terminálů."],
  ])("%d terminals read %s", (n, text) => expect(terminalsFoundText(n, makeFormatter("cs-CZ"))).toBe(text));
});
