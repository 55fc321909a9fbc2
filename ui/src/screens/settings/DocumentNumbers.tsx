// The last number issued in each series of the current fiscal period, and the manager's raise
// of one past numbers the register does not know (paper receipts after a lost data folder).
// A series is never lowered; the back end refuses that in Czech.
import { Button, Group, NumberInput, Stack, Table, Text, Title } from "@mantine/core";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { useEffect, useState } from "react";
import {
  documentNumbersQuery,
  raiseDocumentNumber,
  sequenceSettingsQuery,
  type DocumentNumber,
} from "../../commands/settings";
import { Refusal } from "../../components/Refusal";
import { NumberingNotice } from "./NumberingNotice";

const KIND_LABELS: Record<string, string> = {
  SALE: "Prodejní účtenky",
  REFUND: "Vratky (Reklamace)",
  CLOSURE: "Uzávěrky (X/Z-reporty)",
  CASH_IN: "Vklady (Příjmové doklady)",
  CASH_OUT: "Výběry (Výdajové doklady)",
};

function RaiseRow({ item, onRaised }: { item: DocumentNumber; onRaised: (text: string) => void }) {
  const queryClient = useQueryClient();
  const [value, setValue] = useState<number | string>("");
  const raise = useMutation({
    mutationFn: (to: number) => raiseDocumentNumber(item.series, to),
    onSuccess: (numbers, to) => {
      queryClient.setQueryData(documentNumbersQuery.queryKey, numbers);
      setValue("");
      onRaised(`Řada ${item.series} pokračuje po čísle ${to}: další doklad dostane číslo ${to + 1}.`);
    },
    meta: { failureLog: "Zvýšení číselné řady selhalo: " },
  });
  const wanted = typeof value === "number" ? value : null;
  return (
    <>
      <Table.Tr data-testid={`document-number-${item.kind}`}>
        <Table.Td>{KIND_LABELS[item.kind] ?? item.kind}</Table.Td>
        <Table.Td>
          <Text ff="monospace" size="sm" data-testid="document-number-last">
            {item.value === 0 ? "zatím žádný" : item.lastNumber}
          </Text>
        </Table.Td>
        <Table.Td>
          <Group gap="xs" wrap="nowrap">
            <NumberInput
              size="xs"
              w={110}
              min={0}
              allowDecimal={false}
              allowNegative={false}
              placeholder={String(item.value + 1)}
              aria-label={`Poslední vydané číslo řady ${item.series}`}
              value={value}
              onChange={setValue}
              data-testid="document-number-input"
            />
            <Button
              size="xs"
              color="orange"
              disabled={wanted === null}
              loading={raise.isPending}
              onClick={() => wanted !== null && raise.mutate(wanted)}
              data-testid="document-number-raise"
            >
              Zvýšit
            </Button>
          </Group>
        </Table.Td>
      </Table.Tr>
      {raise.error ? (
        <Table.Tr>
          <Table.Td colSpan={3}>
            <Refusal error={raise.error} title="Číslo řady nebylo změněno" testId="document-number-refusal" />
          </Table.Td>
        </Table.Tr>
      ) : null}
    </>
  );
}

export function DocumentNumbers() {
  const queryClient = useQueryClient();
  const numbers = useQuery(documentNumbersQuery);
  // Saved prefixes or a saved device code name other series: read them again.
  const prefixesSaved = useQuery(sequenceSettingsQuery).dataUpdatedAt;
  useEffect(() => {
    void queryClient.invalidateQueries({ queryKey: documentNumbersQuery.queryKey });
  }, [prefixesSaved, queryClient]);
  const [raised, setRaised] = useState<string | null>(null);
  const data = numbers.data;
  return (
    <Stack data-testid="document-numbers">
      <Title order={3}>
        Aktuální čísla dokladů{data?.periodCode ? ` (období ${data.periodCode})` : ""}
      </Title>
      <NumberingNotice confirmable />
      <Text size="sm" c="dimmed">
        Poslední vydané číslo každé řady. Byly-li vystaveny doklady, které pokladna nezná (například papírové
        účtenky po ztrátě dat), zadejte poslední vydané číslo: další doklad dostane číslo o jedno vyšší. Snížit číslo
        nelze.
      </Text>
      {numbers.isPending ? (
        <Text c="dimmed">Načítání čísel dokladů...</Text>
      ) : numbers.isError ? (
        <Refusal error={numbers.error} title="Čísla dokladů se nepodařilo načíst" />
      ) : data && data.items.length === 0 ? (
        <Text c="dimmed">Zatím není založeno žádné účetní období.</Text>
      ) : (
        <Table striped>
          <Table.Thead>
            <Table.Tr>
              <Table.Th>Řada</Table.Th>
              <Table.Th>Poslední vydané číslo</Table.Th>
              <Table.Th>Pokračovat po čísle</Table.Th>
            </Table.Tr>
          </Table.Thead>
          <Table.Tbody>
            {data?.items.map((item) => <RaiseRow key={item.series} item={item} onRaised={setRaised} />)}
          </Table.Tbody>
        </Table>
      )}
      {raised && (
        <Text size="sm" c="green" data-testid="document-number-raised">
          {raised}
        </Text>
      )}
    </Stack>
  );
}
