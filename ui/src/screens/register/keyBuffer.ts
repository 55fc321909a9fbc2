// The keys typed on the register since the last Enter, as they come. A barcode scanner types a
// code and Enter faster than the screen redraws: when a new cart rebuilds the screen mid-code,
// the first digits go into a field that is then gone, or to the page while no field has the
// focus. The keys themselves are the code; the field's text is only what the screen shows.
import { SCAN_KEY_GAP_MS, SCAN_MIN_DIGITS } from "./registerRules";

/** Where a key went. */
export type KeyTarget =
  /** The product search, with its text and selection as they stood when the key came. */
  | { kind: "search"; value: string; selectionStart: number; selectionEnd: number }
  /** A button, a tab, the page itself: a control that types nothing. */
  | { kind: "plain" }
  /** Any other field a person types into (an amount, a dialog's search): its keys are its own. */
  | { kind: "field" };

/**
 * Codes of a burst (a scanner's batch, a presentation scanner reading two labels) follow each
 * other's Enter within a few milliseconds; a text begun later than this after the last Enter is
 * a new action of the person.
 */
export const BURST_GAP_MS = 100;

// A scanner set to the US layout on a PC with the Czech one types the digit row's Czech letters
// ("+ěščřžýáíé" for 1…0, capitals with Caps Lock): each stands for the digit on its key.
const CZECH_DIGIT_ROW = "+ěščřžýáíé";
const CZECH_DIGIT_ROW_UPPER = "+ĚŠČŘŽÝÁÍÉ";

/** The digit a Czech digit-row letter stands for, or the character itself. */
export function digitOfCzechKey(ch: string): string {
  const at = Math.max(CZECH_DIGIT_ROW.indexOf(ch), CZECH_DIGIT_ROW_UPPER.indexOf(ch));
  return at < 0 ? ch : String((at + 1) % 10);
}

/**
 * A text made only of the Czech digit row's letters and digits, long enough for a code, as the
 * code it stands for ("áříčé…" → "8594…"); any other text as it is. A name is never made so.
 */
export function codeOfCzechRow(text: string): string {
  const digits = [...text].map(digitOfCzechKey).join("");
  return digits !== text && digits.length >= SCAN_MIN_DIGITS && /^\d+$/.test(digits) ? digits : text;
}

/** The digit a key's position gives (the digit row, the keypad), whatever the layout types there. */
export function digitOfKeyCode(code: string): string | null {
  return /^(?:Digit|Numpad)(\d)$/.exec(code)?.[1] ?? null;
}

// A beat of the page's clock that comes later than this after the one before was held up by work
// on the page (a draw, a dialog being built, a script), not by waiting for a key.
export const IDLE_BEAT_MAX_MS = 16;

/**
 * How long the page stood waiting between one key and the next. The web view hands the page one
 * key at a time, the next only once the page is done with the last: while the page is busy
 * (a dialog being drawn, a loaded machine) a scanner's keys wait their turn and reach it spread
 * out, and a person's keys typed meanwhile reach it bunched. What the keys' times alone say is
 * then the page's pace, not the keyboard's. The page's own clock (a beat run while keys come)
 * tells the two apart: time between beats that came on time is time the page waited; a late beat
 * marks time it was busy, which no keyboard is charged with.
 */
export class IdleClock {
  private beats: number[] = [];
  private lastKey: number | null = null;

  /** A beat of the page's clock at `at` (its time when the beat ran). */
  beat(at: number): void {
    this.beats.push(at);
    // A person's pause needs no more beats than this to be told a pause.
    if (this.beats.length > 256) this.beats.splice(0, this.beats.length - 256);
  }

  /** A key (or Enter) that reached the page at `at`: the time the page waited for it since the last one. */
  key(at: number): number {
    const prev = this.lastKey;
    this.lastKey = prev === null ? at : Math.max(prev, at);
    if (prev === null) {
      this.beats = this.beats.filter((b) => b > at);
      return Number.POSITIVE_INFINITY;
    }
    let waited = 0;
    let from = prev;
    const later: number[] = [];
    for (const b of this.beats) {
      if (b <= prev) continue;
      if (b >= at) {
        later.push(b);
        continue;
      }
      waited += idleSpan(b - from);
      from = b;
    }
    waited += idleSpan(at - from);
    this.beats = later;
    return waited;
  }
}

const idleSpan = (span: number) => (span <= IDLE_BEAT_MAX_MS ? Math.max(0, span) : 0);

export class KeyBuffer {
  // null: the keys since the last Enter are not all known (a key that edits or moves, a click,
  // text typed into the middle of the field); the field's own text then counts at Enter.
  private text: string | null = null;
  // Whether the next key starts a text (the first after an Enter or a reset).
  private fresh = true;
  private lastEnterAt = Number.NEGATIVE_INFINITY;
  // The keys since the last Enter (wherever they went), each read as the digit its key's position
  // gives, and whether they all came at a scanner's pace (each within SCAN_KEY_GAP_MS of the one
  // before): a slower key anywhere makes them a person's, never the tail of a code.
  private run = "";
  private runAt = Number.NEGATIVE_INFINITY;
  private runPaced = true;

  /**
   * A key that types one character (no Ctrl, Alt or Meta held). Returns true when it starts a
   * new action of the person (a text begun after a pause since the last Enter).
   */
  char(ch: string, target: KeyTarget, at: number, keyDigit: string | null = null, waited: number = at - this.runAt): boolean {
    const starts = this.fresh && at - this.lastEnterAt > BURST_GAP_MS;
    if (this.run !== "" && waited > SCAN_KEY_GAP_MS) this.runPaced = false;
    this.run += keyDigit ?? digitOfCzechKey(ch);
    this.runAt = at;
    this.fresh = false;
    if (target.kind === "field") {
      this.text = null;
      return starts;
    }
    if (this.text === null) {
      if (target.kind === "plain") this.text = "";
      // Typed at the field's end (over a selection reaching it): what stands before it stays.
      else if (target.selectionEnd === target.value.length) this.text = target.value.slice(0, target.selectionStart);
      else return starts;
    } else if (target.kind === "search" && target.selectionEnd !== target.selectionStart) {
      // A key over a selection in the field replaces text the keys cannot see.
      this.text = null;
      return starts;
    }
    this.text += ch;
    return starts;
  }

  backspace(target: KeyTarget): void {
    const plainDelete =
      this.text !== null &&
      this.text !== "" &&
      target.kind !== "field" &&
      (target.kind !== "search" || target.selectionStart === target.selectionEnd);
    this.text = plainDelete && this.text !== null ? this.text.slice(0, -1) : null;
    this.clearRun();
  }

  /** Any other key (arrows, Delete, Tab, a shortcut), a click, a paste: the keys no longer tell the text. */
  reset(): void {
    this.text = null;
    this.fresh = true;
    this.clearRun();
  }

  /**
   * The code a scanner typed since the last Enter, when the keys and an Enter at `at` came at a
   * scanner's pace (`waited`: what the page waited for the Enter, IdleClock): its digits by the
   * keys' positions, whatever the layout made of them and whatever the field held before. Null
   * for a person's typing: what a person cannot do is a whole code and its Enter at that pace.
   */
  scannedCode(at: number, waited: number = at - this.runAt): string | null {
    const code = this.run;
    const paced = this.runPaced && waited <= SCAN_KEY_GAP_MS;
    return paced && code.length >= SCAN_MIN_DIGITS && /^\d+$/.test(code) ? code : null;
  }

  private clearRun(): void {
    this.run = "";
    this.runPaced = true;
  }

  /** Enter: the text typed since the last Enter, or null when only the field can tell it. */
  enter(at: number): string | null {
    const text = this.text;
    this.text = null;
    this.fresh = true;
    this.lastEnterAt = at;
    this.clearRun();
    return text;
  }

  /** The field was emptied of what the last Enter ended: the next keys start from nothing. */
  fieldEmptied(): void {
    this.text = "";
  }
}
