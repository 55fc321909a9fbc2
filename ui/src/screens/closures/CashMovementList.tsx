// The movements of one shift, and the type badge and signed amount that the movement history
// shows the same way.
import { Badge, Table, Text } from "@mantine/core";
import { useQuery } from "@tanstack/react-query";
import type { z } from "zod";
import { getClosureCashMovements, type CashMovementRowSchema } from "../../commands/cashMovements";
import type { Money } from "../../commands/currency";
import type { ClosureId } from "../../commands/ids";
import { errorMessage, logError } from "../../commands/logger";
import { useFormatter } from "../../shell/LocaleProvider";
import tables from "../tables.module.css";

export type CashMovementRow = z.infer<typeof CashMovementRowSchema>;

export function useClosureMovements(closureId: ClosureId) {
  return useQuery({
    queryKey: ["closure", "movements", closureId],
    // A list that cannot be read shows as empty; the failure goes to the log.
    queryFn: async () => {
      try {
        return await getClosureCashMovements(closureId);
      } catch (err) {
        logError(`Chyba při načítání pohybů: ${errorMessage(err)}`);
        return [];
      }
    },
  });
}

export function MovementTypeBadge({ type }: { type: "IN" | "OUT" }) {
  return type === "IN" ? <Badge color="green">Vklad</Badge> : <Badge color="red">Výběr</Badge>;
}

export function MovementAmount({ type, amount }: { type: "IN" | "OUT"; amount: Money }) {
  const fmt = useFormatter();
  return (
    <Text fw={700} size="sm" c={type === "IN" ? "green" : "red"} span>
      {type === "IN" ? "+" : "-"}
      {fmt.money(amount)}
    </Text>
  );
}

export function CashMovementList({ rows }: { rows: CashMovementRow[] }) {
  const fmt = useFormatter();
  if (rows.length === 0)
    return (
      <Text c="dimmed" ta="center" data-testid="closure-movements-empty">
        Zatím žádné pokladní pohyby v této směně.
      </Text>
    );
  return (
    <Table.ScrollContainer minWidth={560} type="native">
      <Table striped className={tables.keepBadges} data-testid="closure-movements">
        <Table.Thead>
          <Table.Tr>
            <Table.Th>Čas</Table.Th>
            <Table.Th>Doklad</Table.Th>
            <Table.Th>Typ</Table.Th>
            <Table.Th>Účel</Table.Th>
            <Table.Th>Pokladní</Table.Th>
            <Table.Th ta="right">Částka</Table.Th>
          </Table.Tr>
        </Table.Thead>
        <Table.Tbody>
          {rows.map((m) => (
            <Table.Tr key={m.id} data-testid="closure-movement-row">
              <Table.Td>{fmt.timeShort(m.timestamp)}</Table.Td>
              <Table.Td fw={500}>{m.sequenceNumber}</Table.Td>
              <Table.Td>
                <MovementTypeBadge type={m.type} />
              </Table.Td>
              <Table.Td>{m.note}</Table.Td>
              <Table.Td>{m.cashier.name}</Table.Td>
              <Table.Td ta="right">
                <MovementAmount type={m.type} amount={m.amount} />
              </Table.Td>
            </Table.Tr>
          ))}
        </Table.Tbody>
      </Table>
    </Table.ScrollContainer>
  );
}
