// The page's errors belong in the application's log next to the back end's records. Outside the
// application window (a plain browser, the tests) there is no bridge and the console stands in.

export const LogLevel = { Trace: 1, Debug: 2, Info: 3, Warn: 4, Error: 5 } as const;
export type LogLevel = (typeof LogLevel)[keyof typeof LogLevel];

type LogBridge = { log?: (level: number, message: string) => Promise<unknown> | unknown };

function bridge(): LogBridge | undefined {
  if (typeof window === "undefined") return undefined;
  return (window as unknown as { __TALMENO__?: LogBridge }).__TALMENO__;
}

const FRAME_PLACE = /((?:[a-z][a-z0-9+.-]*:\/\/|\/)[^\s()@]*:\d+:\d+)/i;

/**
 * The place in the script that called the logger, so the log line says where it came from: the
 * first frame of a stack (V8's "at f (url:1:2)" or WebKit's "f@url:1:2") outside the script of
 * the frame on top. Bundled, this module shares a script with others, so its file name cannot be
 * told by its text.
 */
export function callerFrom(stack: string | undefined): string {
  const places = (stack ?? "")
    .split("\n")
    .map((l) => FRAME_PLACE.exec(l)?.[1])
    .filter((p): p is string => p !== undefined);
  const own = places[0]?.replace(/:\d+:\d+$/, "");
  return places.find((p) => p.replace(/:\d+:\d+$/, "") !== own) ?? "";
}

function callerPlace(): string {
  return callerFrom(new Error().stack);
}

function write(level: LogLevel, message: string, withPlace = true): void {
  const sink = bridge();
  if (sink && typeof sink.log === "function") {
    const place = withPlace ? callerPlace() : "";
    const text = place ? `${message} (${place})` : message;
    try {
      void Promise.resolve(sink.log(level, text)).catch((err: unknown) => {
        console.error("log sink failed", err, message);
      });
    } catch (err) {
      console.error("log sink failed", err, message);
    }
    return;
  }
  if (level >= LogLevel.Error) console.error(message);
  else console.info(message);
}

export function logError(message: string): void {
  write(LogLevel.Error, message);
}

export function logInfo(message: string): void {
  write(LogLevel.Info, message);
}

/** The message of anything thrown: an Error's message, a text as it is, else its JSON. */
export function errorMessage(err: unknown): string {
  if (err instanceof Error) return err.message;
  if (typeof err === "string") return err;
  try {
    return JSON.stringify(err);
  } catch {
    return String(err);
  }
}

/**
 * A step of the program's start-up that the page reaches (its first screen drawn, say). The shell
 * writes it beside its own start-up steps, with the time since the process started; no caller's
 * place is added, so the line reads as theirs do.
 */
export function logStartupStep(step: string): void {
  write(LogLevel.Info, `start-up: ${step}`, false);
}
