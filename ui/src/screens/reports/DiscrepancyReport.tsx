// Every shift closed in the month with its expected and counted cash and the difference.
import { Anchor, Table } from "@mantine/core";
import { Link } from "@tanstack/react-router";
import { DiscrepancyBadge } from "../../components/badges";
import { MonthReportFrame, useMonthReport } from "../../components/MonthReport";
import { getDiscrepancyReport } from "../../commands/closures";
import { useFormatter } from "../../shell/LocaleProvider";
import { discrepancyTotals } from "./reportRules";
import tables from "../tables.module.css";

export default function DiscrepancyReportScreen() {
  const fmt = useFormatter();
  const report = useMonthReport(getDiscrepancyReport, "Nepodařilo se načíst report manka a přebytků: ");
  const totals = discrepancyTotals(report.rows);
  return (
    <MonthReportFrame report={report} emptyText="V tomto měsíci nejsou evidovány žádné uzavřené uzávěrky." failureTitle="Report manka a přebytků se nepodařilo načíst" testId="discrepancy">
      <Table.ScrollContainer minWidth={800} type="native">
        <Table striped fz="md" className={tables.keepBadges} data-testid="discrepancy-table">
          <Table.Thead>
            <Table.Tr>
              <Table.Th>Datum uzavření</Table.Th>
              <Table.Th>Uzávěrka</Table.Th>
              <Table.Th>Pokladní</Table.Th>
              <Table.Th ta="right">Očekáváno</Table.Th>
              <Table.Th ta="right">Skutečnost</Table.Th>
              <Table.Th ta="right">Rozdíl</Table.Th>
            </Table.Tr>
          </Table.Thead>
          <Table.Tbody>
            {report.rows.map((r) => (
              <Table.Tr key={r.closureId} data-testid="discrepancy-row">
                <Table.Td>{fmt.dateTimeShort(r.closedAt)}</Table.Td>
                <Table.Td>
                  <Anchor component={Link} to={`/closures/${r.closureId}`}>
                    {r.sequenceNumber}
                  </Anchor>
                </Table.Td>
                <Table.Td>
                  <Anchor component={Link} to={`/users/${r.cashierId}`}>
                    {r.cashierName}
                  </Anchor>
                </Table.Td>
                <Table.Td ta="right">{fmt.money(r.expectedCash)}</Table.Td>
                <Table.Td ta="right">{fmt.money(r.actualCash)}</Table.Td>
                <Table.Td ta="right">
                  <DiscrepancyBadge amount={r.discrepancy} size="lg" />
                </Table.Td>
              </Table.Tr>
            ))}
          </Table.Tbody>
          <Table.Tfoot>
            <Table.Tr fz="lg" data-testid="discrepancy-total">
              <Table.Td colSpan={3} fw={700}>
                CELKEM ZA MĚSÍC
              </Table.Td>
              <Table.Td ta="right" fw={700}>
                {fmt.money(totals.expected)}
              </Table.Td>
              <Table.Td ta="right" fw={700}>
                {fmt.money(totals.actual)}
              </Table.Td>
              <Table.Td ta="right">
                <DiscrepancyBadge amount={totals.discrepancy} size="lg" />
              </Table.Td>
            </Table.Tr>
          </Table.Tfoot>
        </Table>
      </Table.ScrollContainer>
    </MonthReportFrame>
  );
}
