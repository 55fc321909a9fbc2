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
    ["CZ65 0800 0000 1920 0014 539", "IBAN země CZ má 24 znaků, zadaný jich má 23."],
    ["CZ65-0800-0000-1920-0014-5399", NOT_AN_IBAN],
  ])("the IBAN %j: %j", (typed, problem) => {
    expect(ibanProblem(typed)).toBe(problem);
    expect(validateBank({ merchantIban: typed, fioApiToken: "" })).toEqual(problem === null ? {} : { merchantIban: problem });
  });

  // The IBAN registry's example of every country it lists passes, printed or not; what breaks its
  // country's length or account form is refused though its check digits agree, as the back end does.
  const REGISTRY_EXAMPLES = [
    "AD1200012030200359100100", "AE070331234567890123456", "AL47212110090000000235698741", "AT611904300234573201",
    "AZ21NABZ00000000137010001944", "BA391290079401028494", "BE68539007547034", "BG80BNBG96611020345678",
    "BH67BMAG00001299123456", "BI4210000100010000332045181", "BR1800360305000010009795493C1",
    "BY13NBRB3600900000002Z00AB00", "CH9300762011623852957", "CR05015202001026284066",
    "CY17002001280000001200527600", "CZ6508000000192000145399", "CZ9455000000001011038930", "DE89370400440532013000",
    "DJ2100010000000154000100186", "DK5000400440116243", "DO28BAGR00000001212453611324", "EE382200221020145685",
    "EG380019000500000000263180002", "ES9121000418450200051332", "FI2112345600000785", "FK88SC123456789012",
    "FO6264600001631634", "FR1420041010050500013M02606", "GB29NWBK60161331926819", "GE29NB0000000101904917",
    "GI75NWBK000000007099453", "GL8964710001000206", "GR1601101250000000012300695", "GT82TRAJ01020000001210029690",
    "HR1210010051863000160", "HU42117730161111101800000000", "IE29AIBK93115212345678", "IL620108000000099999999",
    "IQ98NBIQ850123456789012", "IS140159260076545510730339", "IT60X0542811101000000123456",
    "JO94CBJO0010000000000131000302", "KW81CBKU0000000000001234560101", "KZ86125KZT5004100100",
    "LB62099900000001001901229114", "LC55HEMM000100010012001200023015", "LI21088100002324013AA",
    "LT121000011101001000", "LU280019400644750000", "LV80BANK0000435195001", "LY83002048000020100120361",
    "MC5811222000010123456789030", "MD24AG000225100013104168", "ME25505000012345678951", "MK07250120000058984",
    "MN121234123456789123", "MR1300020001010000123456753", "MT84MALT011000012345MTLCAST001S",
    "MU17BOMM0101101030300200000MUR", "NI45BAPR00000013000003558124", "NL91ABNA0417164300", "NO9386011117947",
    "OM810180000001299123456", "PK36SCBL0000001123456702", "PL61109010140000071219812874",
    "PS92PALS000000000400123456702", "PT50000201231234567890154", "QA58DOHB00001234567890ABCDEFG",
    "RO49AAAA1B31007593840000", "RS35260005601001611379", "RU0304452522540817810538091310419",
    "SA0380000000608010167519", "SC18SSCB11010000000000001497USD", "SD2129010501234001", "SE4550000000058398257466",
    "SI56263300012039086", "SK3112000000198742637541", "SM86U0322509800000000270100", "SO211000001001000100141",
    "ST23000100010051845310146", "SV62CENR00000000000000700025", "TL380080012345678910157",
    "TN5910006035183598478831", "TR330006100519786457841326", "UA213223130000026007233566001",
    "VA59001123000012345678", "VG96VPVG0000012345678901", "XK051212012345678906",
  ];
  test("every registry example passes", () => {
    for (const example of REGISTRY_EXAMPLES) {
      expect(ibanProblem(example)).toBeNull();
      expect(ibanProblem(example.replace(/(.{4})(?=.)/g, "$1 "))).toBeNull();
    }
  });

  test.each([
    ["GB31NWBK601613319268190", "IBAN země GB má 22 znaků, zadaný jich má 23."],
    ["AT3319043002345732011", "IBAN země AT má 20 znaků, zadaný jich má 21."],
    ["DE543704004405320130001", "IBAN země DE má 22 znaků, zadaný jich má 23."],
    ["DE5137040044053201300", "IBAN země DE má 22 znaků, zadaný jich má 21."],
    ["XX831234567890123456", "Země „XX“ IBAN nevydává. Zkontrolujte první dvě písmena IBAN."],
    ["CZ720800A000192000145399", "IBAN země CZ nemá správný tvar: na 9. místě smí být jen číslice. Zkontrolujte, zda je opsaný správně."],
    ["AT461904300234573A01", "IBAN země AT nemá správný tvar: na 18. místě smí být jen číslice. Zkontrolujte, zda je opsaný správně."],
    ["GB321WBK60161331926819", "IBAN země GB nemá správný tvar: na 5. místě smí být jen písmeno. Zkontrolujte, zda je opsaný správně."],
    ["SK3112000000198742637542", IBAN_CHECK_FAILED],
    ["CZ6508000000129000145399", IBAN_CHECK_FAILED],
  ])("the registry refuses %j", (typed, problem) => {
    expect(ibanProblem(typed)).toBe(problem);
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
