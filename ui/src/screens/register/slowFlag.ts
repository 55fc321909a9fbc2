// A button's loader is for an action the person waits for. Shown at once, its entrance and exit
// (150 ms each, painted frame by frame) ran beside every quick addition's two round trips and
// held the cart's redraw up by tens of milliseconds; an action answered sooner than the delay
// shows none, a slower one shows it from then on, as before.
import { useEffect, useState } from "react";

export const SLOW_ACTION_MS = 300;

/** True while `pending` has been true for longer than `delayMs`; false again as soon as it is not. */
export function useSlowFlag(pending: boolean, delayMs: number = SLOW_ACTION_MS): boolean {
  const [slow, setSlow] = useState(false);
  useEffect(() => {
    if (!pending) return;
    const timer = setTimeout(() => setSlow(true), delayMs);
    // The next action waits its own delay again.
    return () => {
      clearTimeout(timer);
      setSlow(false);
    };
  }, [pending, delayMs]);
  return pending && slow;
}
