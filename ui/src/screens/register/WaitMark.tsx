// What stands for "waiting on the card service" on the register. The wait may last as long as the
// service hangs (minutes on a bad line): a still mark, so the page draws nothing while nothing
// changes; a turning spinner would redraw every frame of it.
import { IconHourglassHigh } from "@tabler/icons-react";

export function WaitMark({ size }: { size: number }) {
  return <IconHourglassHigh size={size} stroke={1.8} aria-hidden data-testid="wait-mark" />;
}
