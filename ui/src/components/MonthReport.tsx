// The month of a monthly report: a picker of months up to the current one, and the report's
// rows for the month chosen. Clearing the picker goes back to the current month; an answer for
// a month no longer chosen is dropped. A month whose report could not be read says so in red,
// and shows neither the empty text (it was not an empty month) nor rows of another month.
import { Card, Center, Container, Group, Loader, Stack, Text } from "@mantine/core";
import { MonthPickerInput } from "@mantine/dates";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { errorMessage, logError } from "../commands/logger";
import { localDayText, monthRange } from "./dayRange";
import { Refusal } from "./Refusal";
import { createSearchSequencer } from "./usePagedSearch";

/** The month of `now` as the picker's text: its first day, "YYYY-MM-01", in local time. */
export function monthOf(now: Date): string {
  return `${localDayText(now).slice(0, 8)}01`;
}

export function MonthPicker({ value, onChange }: { value: string; onChange: (month: string) => void }) {
  return (
    <MonthPickerInput
      placeholder="Vyberte měsíc"
      w={200}
      clearable
      maxDate={monthOf(new Date())}
      value={value}
      onChange={(v) => onChange(v ?? monthOf(new Date()))}
      data-testid="month-picker"
    />
  );
}

export function useMonthReport<T>(load: (from: Date, to: Date) => Promise<T[]>, failureLog: string) {
  const [month, setMonth] = useState(() => monthOf(new Date()));
  const [rows, setRows] = useState<T[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<unknown>(null);
  const sequencer = useRef(createSearchSequencer());
  const latest = useRef({ load, failureLog });
  useEffect(() => {
    latest.current = { load, failureLog };
  });
  useEffect(() => {
    const range = monthRange(month);
    if (!range) return;
    const seq = sequencer.current;
    const n = seq.next();
    // The loader shows at once for the month just chosen.
    // eslint-disable-next-line react-hooks/set-state-in-effect
    setLoading(true);
    latest.current
      .load(range.from, range.to)
      .then((r) => {
        if (!seq.isLatest(n)) return;
        setRows(r);
        setError(null);
      })
      .catch((err: unknown) => {
        if (!seq.isLatest(n)) return;
        logError(`${latest.current.failureLog}${errorMessage(err)}`);
        setError(err ?? "");
      })
      .finally(() => {
        if (seq.isLatest(n)) setLoading(false);
      });
  }, [month]);
  return { month, setMonth, rows, loading, error };
}

/** The month picker above the report's card: a loader while loading, the empty text, or the table. */
export function MonthReportFrame({
  report,
  emptyText,
  failureTitle,
  testId,
  children,
}: {
  report: { month: string; setMonth: (month: string) => void; rows: readonly unknown[]; loading: boolean; error: unknown };
  emptyText: string;
  failureTitle: string;
  testId: string;
  children: ReactNode;
}) {
  return (
    <Container size="lg" data-testid={testId}>
      <Stack>
        <Group>
          <MonthPicker value={report.month} onChange={report.setMonth} />
        </Group>
        <Card withBorder>
          {report.loading ? (
            <Center py="xl">
              <Loader />
            </Center>
          ) : report.error !== null ? (
            <Refusal error={report.error} title={failureTitle} testId={`${testId}-failed`} />
          ) : report.rows.length === 0 ? (
            <Text c="dimmed" ta="center" py="xl" data-testid={`${testId}-empty`}>
              {emptyText}
            </Text>
          ) : (
            children
          )}
        </Card>
      </Stack>
    </Container>
  );
}
