import { describe, expect, it } from "vitest";
import { BURST_GAP_MS, codeOfCzechRow, IdleClock, KeyBuffer, type KeyTarget } from "./keyBuffer";
import { enteredText } from "./registerScanner";

const plain: KeyTarget = { kind: "plain" };
const field: KeyTarget = { kind: "field" };
const search = (value: string, selectionStart = value.length, selectionEnd = selectionStart): KeyTarget => ({
  kind: "search",
  value,
  selectionStart,
  selectionEnd,
});

// Types `text` key by key into where `where` says the key lands (the field's text growing as it
// would), starting at `at` ms, 5 ms a key; returns the time after the last key.
function typeInto(keys: KeyBuffer, text: string, where: (typedSoFar: string) => KeyTarget, at = 0): number {
  let t = at;
  for (let i = 0; i < text.length; i++) {
    keys.char(text[i] ?? "", where(text.slice(0, i)), t);
    t += 5;
  }
  return t;
}

describe("the keys typed since the last Enter", () => {
  it("reads every code of a burst whole, also when the field is rebuilt mid-code", () => {
    const keys = new KeyBuffer();
    const codes = ["8594001110011", "8590000000012", "8594001110028"];
    const read: (string | null)[] = [];
    let t = 0;
    for (const code of codes) {
      // The first five keys land in a field that is then gone, the next ones on the page while
      // no field has the focus, the rest in the new, empty field.
      t = typeInto(keys, code, (sofar) => (sofar.length < 5 ? search(sofar) : sofar.length < 8 ? plain : search(sofar.slice(8))), t);
      read.push(keys.enter(t));
      keys.fieldEmptied();
    }
    expect(read).toEqual(codes);
  });

  it.each([
    { what: "typed at the field's end", value: "Lak", start: 3, end: 3, read: "Laky" },
    { what: "typed over the whole selected text", value: "8594001110011", start: 0, end: 13, read: "y" },
    { what: "typed over a selection at the end", value: "Lak", start: 1, end: 3, read: "Ly" },
    { what: "typed into the middle of the field", value: "Lak", start: 1, end: 1, read: null },
  ])("starts from the field's text before the caret when $what", ({ value, start, end, read }) => {
    const keys = new KeyBuffer();
    keys.char("y", search(value, start, end), 0);
    expect(keys.enter(10)).toBe(read);
  });

  it("follows Backspace and gives up on keys that edit otherwise", () => {
    const keys = new KeyBuffer();
    typeInto(keys, "2025", () => plain);
    keys.backspace(plain);
    keys.char("4", plain, 30);
    expect(keys.enter(40)).toBe("2024");
    keys.fieldEmptied();
    typeInto(keys, "káva", (s) => search(s), 50);
    keys.reset(); // an arrow key, a click: the caret may be anywhere
    keys.char("x", search("káva", 2), 80);
    expect(keys.enter(90)).toBeNull();
    // Typed at the end after a click: the field's text and the keys again.
    keys.reset();
    keys.char("x", search("káva"), 100);
    expect(keys.enter(110)).toBe("kávax");
  });

  it("leaves the keys of another field to it", () => {
    const keys = new KeyBuffer();
    typeInto(keys, "500", () => field);
    expect(keys.enter(20)).toBeNull();
  });

  it("tells a text begun after a pause from the next code of a burst", () => {
    const keys = new KeyBuffer();
    expect(keys.char("8", plain, 0)).toBe(true);
    expect(keys.char("5", plain, 5)).toBe(false);
    keys.enter(10);
    keys.fieldEmptied();
    expect(keys.char("8", search(""), 10 + BURST_GAP_MS)).toBe(false);
    keys.enter(20 + BURST_GAP_MS);
    expect(keys.char("8", search(""), 21 + 2 * BURST_GAP_MS)).toBe(true);
  });
});

describe("the text an Enter ends", () => {
  const search = (value: string): KeyTarget => ({ kind: "search", value, selectionStart: value.length, selectionEnd: value.length });
  it.each([
    { what: "the keys, the field showing them all", typed: "8594001110011", target: search("8594001110011"), text: "8594001110011" },
    { what: "the keys, a rebuilt field showing their end", typed: "8594001110011", target: search("110011"), text: "8594001110011" },
    { what: "the keys, typed while no field had the focus", typed: "8594001110011", target: search(""), text: "8594001110011" },
    { what: "the field, changed without keys", typed: "", target: search("8590000000099"), text: "8590000000099" },
    { what: "the field, the keys unknown", typed: null, target: search("Lak"), text: "Lak" },
    { what: "the keys, on a button", typed: "2024", target: { kind: "plain" } as KeyTarget, text: "2024" },
    { what: "nothing, on a button with no keys known", typed: null, target: { kind: "plain" } as KeyTarget, text: null },
  ])("is $what", ({ typed, target, text }) => {
    expect(enteredText(typed, target)).toBe(text);
  });
});

describe("a scanner's code read from the keys' pace and positions", () => {
  const EAN = "8594001110028";
  // Each key as [character, key code], 5 ms apart, starting at `at`; returns the time after the last.
  const typeKeys = (keys: KeyBuffer, typed: [string, string | null][], target: KeyTarget, at = 0, gap = 5) => {
    let t = at;
    for (const [ch, digit] of typed) {
      keys.char(ch, target, t, digit);
      t += gap;
    }
    return t;
  };
  const czech = (code: string) => [...code].map((d) => "é+ěščřžýáí"[Number(d)] ?? d).join("");
  it.each([
    { what: "US layout", keys: [...EAN].map((d) => [d, d] as [string, string]) },
    { what: "Czech layout, by the keys' codes", keys: [...EAN].map((d) => [czech(d), d] as [string, string]) },
    { what: "Czech layout, by its letters alone", keys: [...czech(EAN)].map((c) => [c, null] as [string, null]) },
    { what: "Czech layout with Caps Lock", keys: [...czech(EAN).toUpperCase()].map((c) => [c, null] as [string, null]) },
  ])("$what gives the code", ({ keys: typed }) => {
    const keys = new KeyBuffer();
    const t = typeKeys(keys, typed, search(""));
    expect(keys.scannedCode(t)).toBe(EAN);
  });

  it("a person's keys, a pause inside the code, a short code or a slow Enter give none", () => {
    const keys = new KeyBuffer();
    let t = typeKeys(keys, [...EAN].map((d) => [d, d]), plain, 0, 120);
    expect(keys.scannedCode(t)).toBeNull();
    keys.enter(t);
    t = typeKeys(keys, [...EAN.slice(0, 3)].map((d) => [d, d]), plain, t + 500);
    t = typeKeys(keys, [...EAN.slice(3)].map((d) => [d, d]), plain, t + 200);
    expect(keys.scannedCode(t)).toBeNull();
    keys.enter(t);
    t = typeKeys(keys, [..."2024"].map((d) => [d, d]), plain, t + 500);
    expect(keys.scannedCode(t)).toBeNull();
    keys.enter(t);
    t = typeKeys(keys, [...EAN].map((d) => [d, d]), plain, t + 500);
    expect(keys.scannedCode(t + 300)).toBeNull();
    expect(keys.scannedCode(t)).toBe(EAN);
  });

  it("a code after a tap into text an Enter left is the code alone", () => {
    const keys = new KeyBuffer();
    let t = typeKeys(keys, [..."2024"].map((d) => [d, d]), search(""), 0, 150);
    keys.enter(t);
    keys.reset(); // the tap
    t = typeKeys(keys, [...EAN].map((d) => [d, d]), search("2024"), t + 2000);
    expect(keys.scannedCode(t)).toBe(EAN);
  });
});

describe("a field's text typed on the Czech layout", () => {
  it.each([
    { text: "áříčéé+++ééěá", read: "8594001110028" },
    { text: "ÁŘÍČÉÉ+++ÉÉĚÁ", read: "8594001110028" },
    { text: "8594001110028", read: "8594001110028" },
    // Names stay names; a few row letters are no code.
    { text: "čaj zelený", read: "čaj zelený" },
    { text: "žížé", read: "žížé" },
    { text: "Kalendář 2024", read: "Kalendář 2024" },
  ])("$text is read as $read", ({ text, read }) => {
    expect(codeOfCzechRow(text)).toBe(read);
  });
});

describe("what the page waited for each key", () => {
  // The page's clock beating every 4 ms from `from` to `to` (an idle page).
  const beats = (clock: IdleClock, from: number, to: number) => {
    for (let t = from; t < to; t += 4) clock.beat(t);
  };

  it.each([
    // A scanner's keys that waited behind a dialog being drawn: far apart by their times, not by the keyboard's.
    { what: "a key held up by a busy page", prev: 0, at: 250, idle: [[230, 250]], waited: [0, 24] },
    { what: "a person's key on an idle page", prev: 0, at: 50, idle: [[0, 50]], waited: [44, 50] },
    { what: "a person's pause, the clock stopped after it", prev: 0, at: 2000, idle: [[0, 300]], waited: [290, 310] },
    { what: "keys bunched after a busy stretch", prev: 0, at: 3, idle: [], waited: [0, 3] },
  ])("$what", ({ prev, at, idle, waited }) => {
    const clock = new IdleClock();
    clock.key(prev);
    for (const [from, to] of idle) beats(clock, from ?? 0, to ?? 0);
    const w = clock.key(at);
    expect(w).toBeGreaterThanOrEqual(waited[0] ?? 0);
    expect(w).toBeLessThanOrEqual(waited[1] ?? 0);
  });

  it("a beat the page ran after a key was made counts for the next key, not this one", () => {
    const clock = new IdleClock();
    clock.key(0);
    beats(clock, 0, 12);
    clock.beat(120); // ran while key 2 (made at 100) waited for the page
    expect(clock.key(100)).toBeLessThanOrEqual(12 + 16);
    beats(clock, 124, 200);
    expect(clock.key(200)).toBeGreaterThan(70);
  });

  it("a code whose keys a busy page spread out is still a scan; a person's digits at 50 ms are not", () => {
    const EAN = "8594001110028";
    const scan = new KeyBuffer();
    const clock = new IdleClock();
    let t = 0;
    for (const d of EAN) {
      // Each key waits 150 ms for the page, which beats late once and on time only for 2 ms.
      clock.beat(t + 148);
      clock.beat(t + 150);
      t += 152;
      scan.char(d, field, t, d, clock.key(t));
    }
    clock.beat(t + 148);
    t += 150;
    expect(scan.scannedCode(t, clock.key(t))).toBe(EAN);

    const person = new KeyBuffer();
    const idle = new IdleClock();
    t = 0;
    for (const d of "123456") {
      beats(idle, t, t + 50);
      t += 50;
      person.char(d, field, t, d, idle.key(t));
    }
    beats(idle, t, t + 50);
    t += 50;
    expect(person.scannedCode(t, idle.key(t))).toBeNull();
  });
});
