import type { Formatter } from "../shell/formatters";
import tables from "../screens/tables.module.css";

/**
 * A moment as the short date and time, written as `dateTimeShort` writes it, but allowed to put
 * the time under the date in a narrow table column.
 */
export function DateTimeText({ value, fmt }: { value: Parameters<Formatter["date"]>[0]; fmt: Pick<Formatter, "date" | "timeShort"> }) {
  return (
    <span className={tables.dateTime}>
      <span>{fmt.date(value)}</span> <span>{fmt.timeShort(value)}</span>
    </span>
  );
}
