import { DatePickerInput } from "@mantine/dates";
import { useState } from "react";
import { dayRangeFilter } from "./dayRange";

type Props = {
  onChange: (filter: { dateFrom: string | null; dateTo: string | null }) => void;
  label?: string;
  /** The days picked when the screen opens, "YYYY-MM-DD"; none when absent. */
  initialValue?: [string | null, string | null];
  "data-testid"?: string;
};

export function DayRangePicker({ onChange, label, initialValue, "data-testid": testId }: Props) {
  const [value, setValue] = useState<[string | null, string | null]>(initialValue ?? [null, null]);
  return (
    <DatePickerInput
      type="range"
      allowSingleDateInRange
      clearable
      label={label}
      placeholder="Datum od - do"
      valueFormat="DD.MM.YYYY"
      data-testid={testId}
      value={value}
      onChange={(v) => {
        const next: [string | null, string | null] = [v[0] ?? null, v[1] ?? null];
        setValue(next);
        onChange(next[0] === null && next[1] === null ? dayRangeFilter(null) : dayRangeFilter(next));
      }}
    />
  );
}
