// The month's gross takings per VAT rate, split into tax base and VAT, with the totals.
import { Table } from "@mantine/core";
import { MonthReportFrame, useMonthReport } from "../../components/MonthReport";
import { getTaxReport } from "../../commands/sales";
import { useFormatter } from "../../shell/LocaleProvider";
import { vatSplit, vatTotals } from "./reportRules";

export default function TaxReportScreen() {
  const fmt = useFormatter();
  const report = useMonthReport(getTaxReport, "Nepodařilo se načíst daňový report: ");
  const rows = report.rows.map((r) => vatSplit(r.grossAmount, r.taxRate));
  const totals = vatTotals(rows);
  return (
    <MonthReportFrame report={report} emptyText="V tomto měsíci nebyly zaznamenány žádné prodeje." failureTitle="Daňový report se nepodařilo načíst" testId="tax-report">
      <Table striped data-testid="tax-report-table">
        <Table.Thead>
          <Table.Tr>
            <Table.Th>Sazba DPH</Table.Th>
            <Table.Th ta="right">Základ daně (Netto)</Table.Th>
            <Table.Th ta="right">DPH</Table.Th>
            <Table.Th ta="right">Celkem (Brutto)</Table.Th>
          </Table.Tr>
        </Table.Thead>
        <Table.Tbody>
          {rows.map((r) => (
            <Table.Tr key={r.rate} data-testid="tax-report-row">
              <Table.Td fw={700}>{fmt.decimal(r.rate)} %</Table.Td>
              <Table.Td ta="right">{fmt.money(r.net)}</Table.Td>
              <Table.Td ta="right">{fmt.money(r.vat)}</Table.Td>
              <Table.Td ta="right" fw={700}>
                {fmt.money(r.gross)}
              </Table.Td>
            </Table.Tr>
          ))}
        </Table.Tbody>
        <Table.Tfoot>
          <Table.Tr data-testid="tax-report-total">
            <Table.Td fz="lg" fw={700}>
              CELKEM
            </Table.Td>
            <Table.Td ta="right" fz="lg" fw={700}>
              {fmt.money(totals.net)}
            </Table.Td>
            <Table.Td ta="right" fz="lg" fw={700}>
              {fmt.money(totals.vat)}
            </Table.Td>
            <Table.Td ta="right" fz="lg" fw={700}>
              {fmt.money(totals.gross)}
            </Table.Td>
          </Table.Tr>
        </Table.Tfoot>
      </Table>
    </MonthReportFrame>
  );
}
