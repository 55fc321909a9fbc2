// The running X report of the open shift, read once when the dialog is shown, and its print.
import { Button, Center, Divider, Group, Loader, Stack, Text } from "@mantine/core";
import { IconPrinter } from "@tabler/icons-react";
import { useMutation } from "@tanstack/react-query";
import { useEffect, useState, type ReactNode } from "react";
import { getXReportSummary, printXReport, type XReportSummary } from "../../commands/closures";
import type { ClosureId } from "../../commands/ids";
import { errorMessage, logError } from "../../commands/logger";
import { useFormatter } from "../../shell/LocaleProvider";
import { takingsByMethod } from "./closureRules";

export function SummaryRow({ label, children, testId }: { label: string; children: ReactNode; testId?: string }) {
  return (
    <Group justify="space-between" wrap="nowrap" data-testid={testId}>
      <Text size="sm">{label}</Text>
      {children}
    </Group>
  );
}

/** The shift's starting cash and its deposits and withdrawals. */
export function CashFigures({ summary }: { summary: XReportSummary }) {
  const fmt = useFormatter();
  return (
    <>
      <SummaryRow label="Počáteční vklad:" testId="x-starting-cash">
        <Text size="sm">{fmt.money(summary.closure.startingCash)}</Text>
      </SummaryRow>
      <SummaryRow label="Pokladní vklady (+):">
        <Text size="sm" c="green">
          {fmt.money(summary.cashIn)}
        </Text>
      </SummaryRow>
      <SummaryRow label="Pokladní výběry (-):">
        <Text size="sm" c="red">
          {fmt.money(summary.cashOut)}
        </Text>
      </SummaryRow>
    </>
  );
}

export function XReportDialog({ closureId }: { closureId: ClosureId }) {
  const fmt = useFormatter();
  const [shownAt] = useState(() => new Date());
  const [summary, setSummary] = useState<XReportSummary | null | undefined>(undefined);
  useEffect(() => {
    let live = true;
    getXReportSummary(closureId)
      .then((s) => live && setSummary(s))
      .catch((err: unknown) => {
        logError(`Neočekávaná chyba při načítání X-reportu: ${errorMessage(err)}`);
        if (live) setSummary(null);
      });
    return () => {
      live = false;
    };
  }, [closureId]);
  const print = useMutation({
    mutationFn: () => printXReport(closureId),
    meta: { failureLog: "Chyba při tisku X-reportu: " },
  });

  if (summary === undefined)
    return (
      <Center py="xl">
        <Loader />
      </Center>
    );
  if (summary === null) return <Text c="red">Nepodařilo se načíst data uzávěrky.</Text>;
  return (
    <Stack gap="xs" data-testid="x-report">
      <SummaryRow label="Datum a čas:">
        <Text size="sm">{fmt.dateTimeShort(shownAt)}</Text>
      </SummaryRow>
      <SummaryRow label="Uzávěrka:">
        <Text size="sm">#{summary.closure.sequenceNumber}</Text>
      </SummaryRow>
      <Divider variant="dashed" />
      <CashFigures summary={summary} />
      <Divider variant="dashed" />
      <Text fw={600}>Tržby (včetně storen a vratek)</Text>
      <SummaryRow label="Celkový obrat:">
        <Text size="sm" fw={700}>
          {fmt.money(summary.totalSales)}
        </Text>
      </SummaryRow>
      <Stack gap={2} pl="md">
        {takingsByMethod(summary.paymentsByMethod).map(([label, amount]) => (
          <Group key={label} justify="space-between" data-testid="x-method">
            <Text size="xs">{label}</Text>
            <Text size="xs">{fmt.money(amount)}</Text>
          </Group>
        ))}
      </Stack>
      <Divider variant="dashed" />
      <SummaryRow label="Očekávaná hotovost:" testId="x-expected-cash">
        <Text size="lg" fw={800}>
          {fmt.money(summary.expectedCash)}
        </Text>
      </SummaryRow>
      <Button
        variant="light"
        mt="sm"
        leftSection={<IconPrinter size={16} />}
        loading={print.isPending}
        onClick={() => print.mutate()}
        data-testid="x-report-print"
      >
        Vytisknout X-report
      </Button>
    </Stack>
  );
}
