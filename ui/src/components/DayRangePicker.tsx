import { DatePickerInput } from "@mantine/dates";
import { useState } from "react";
import { dayRangeFilter } from "./dayRange";

type Props = {
  onChange: (filter: { dateFrom: string | null; dateTo: string | null }) => void;
  label?: string;
};

export function DayRangePicker({ onChange, label }: Props) {
  const [value, setValue] = useState<[string | null, string | null]>([null, null]);
  return (
    <DatePickerInput
      type="range"
      allowSingleDateInRange
      clearable
      label={label}
      placeholder="Datum od - do"
      value={value}
      onChange={(v) => {
        const next: [string | null, string | null] = [v[0] ?? null, v[1] ?? null];
        setValue(next);
        onChange(next[0] === null && next[1] === null ? dayRangeFilter(null) : dayRangeFilter(next));
      }}
    />
  );
}
