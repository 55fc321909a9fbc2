// One shift with its Z-report figures, and the print of its Z report.
import { Badge, Button, Card, Divider, Group, SimpleGrid, Stack, Text, Title } from "@mantine/core";
import { IconArrowLeft, IconPrinter } from "@tabler/icons-react";
import { useMutation } from "@tanstack/react-query";
import { getRouteApi, Link } from "@tanstack/react-router";
import { DiscrepancyBadge } from "../../components/badges";
import { printZReport } from "../../commands/closures";
import { moneyFromMinorUnits, toMinorUnits } from "../../commands/currency";
import { useFormatter } from "../../shell/LocaleProvider";
import { takingsByMethod } from "./closureRules";
import { useDynamicBreadcrumb } from "../../stores/breadcrumb";
import { CashFigures, SummaryRow } from "./XReportDialog";

const route = getRouteApi("/closures/$closureId");

export default function ClosureDetailScreen() {
  const { summary } = route.useLoaderData();
  const fmt = useFormatter();
  const c = summary.closure;
  useDynamicBreadcrumb(`Uzávěrka #${c.sequenceNumber}`, "title");
  const print = useMutation({
    mutationFn: () => printZReport(c.id),
    meta: { failureLog: "Chyba při tisku uzávěrky: " },
  });
  const closed = c.status === "CLOSED";
  const counted = closed ? c.actualCash : null;
  return (
    <Stack data-testid="closure-detail-screen">
      <Group justify="space-between">
        <Button variant="light" leftSection={<IconArrowLeft size={16} />} component={Link} to="/closure-history">
          Zpět na historii
        </Button>
        <Button
          leftSection={<IconPrinter size={16} />}
          loading={print.isPending}
          onClick={() => print.mutate()}
          data-testid="closure-z-print"
        >
          Tisk uzávěrky
        </Button>
      </Group>
      <Group>
        <Title order={2} data-testid="closure-detail-title">
          Uzávěrka #{c.sequenceNumber}
        </Title>
        {closed ? (
          <Badge color="gray" size="lg">
            Uzavřeno
          </Badge>
        ) : (
          <Badge color="green" size="lg">
            Otevřeno
          </Badge>
        )}
      </Group>
      <SimpleGrid cols={{ base: 1, md: 2 }}>
        <Card withBorder>
          <Stack gap="xs">
            <Title order={4}>Informace a stavy</Title>
            <SummaryRow label="Otevřeno:">
              <Text size="sm">
                {fmt.dateTime(c.openedAt)} ({c.openedBy.name || "Neznámý"})
              </Text>
            </SummaryRow>
            <SummaryRow label="Uzavřeno:" testId="closure-detail-closed">
              <Text size="sm">{c.closedAt ? `${fmt.dateTime(c.closedAt)} (${c.closedBy?.name || "Neznámý"})` : "-"}</Text>
            </SummaryRow>
            <Divider variant="dashed" />
            <CashFigures summary={summary} />
            <Divider />
            <SummaryRow label="Očekávaná hotovost:">
              <Text size="lg" fw={700}>
                {fmt.money(summary.expectedCash)}
              </Text>
            </SummaryRow>
            {counted !== null && (
              <>
                <SummaryRow label="Skutečná hotovost:" testId="closure-detail-actual">
                  <Text size="lg" fw={700}>
                    {fmt.money(counted)}
                  </Text>
                </SummaryRow>
                <SummaryRow label="Rozdíl:" testId="closure-detail-discrepancy">
                  <DiscrepancyBadge
                    amount={moneyFromMinorUnits(toMinorUnits(counted) - toMinorUnits(summary.expectedCash))}
                  />
                </SummaryRow>
              </>
            )}
          </Stack>
        </Card>
        <Card withBorder>
          <Stack gap="xs">
            <Title order={4}>Tržby (včetně storen a vratek)</Title>
            <SummaryRow label="Celkový obrat:">
              <Text size="sm" fw={700}>
                {fmt.money(summary.totalSales)}
              </Text>
            </SummaryRow>
            <Divider variant="dashed" />
            <Text size="xs" c="dimmed">
              Rozpad podle platebních metod:
            </Text>
            <Stack gap={4} pl="md">
              {takingsByMethod(summary.paymentsByMethod).map(([label, amount]) => (
                <SummaryRow key={label} label={label}>
                  <Text size="sm">{fmt.money(amount)}</Text>
                </SummaryRow>
              ))}
            </Stack>
          </Stack>
        </Card>
      </SimpleGrid>
    </Stack>
  );
}
