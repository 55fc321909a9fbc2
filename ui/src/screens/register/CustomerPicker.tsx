// Choosing the cart's customer, and the critical notes the cashier must see when one is chosen.
import { Box, Button, Center, Group, Loader, Modal, Paper, ScrollArea, Stack, Text, TextInput } from "@mantine/core";
import { IconAlertTriangle, IconSearch, IconUserPlus } from "@tabler/icons-react";
import { memo, useEffect, useRef, useState } from "react";
import { removeCartCustomer, setCartCustomer, type Cart } from "../../commands/cart";
import { getCustomerNotes, searchCustomers } from "../../commands/customer";
import type { CustomerId } from "../../commands/ids";
import { errorMessage, logError } from "../../commands/logger";
import { AddCustomerForm } from "../../components/AddCustomerForm";
import { usePagedSearch } from "../../components/usePagedSearch";
import { useFormatter } from "../../shell/LocaleProvider";
import { Refusal } from "./Refusal";
import { BACK_TO_SEARCH, keepScannerInSearch } from "./scannerFocus";
import { useRegisterAction, type RefusalSlot } from "./useCart";

type CriticalNote = Awaited<ReturnType<typeof getCustomerNotes>>[number];

const PICKER_RESET_MS = 300;

function CustomerSearchList({ onChoose, onNew }: { onChoose: (id: CustomerId) => void; onNew: () => void }) {
  const [text, setText] = useState("");
  const { rows, loading } = usePagedSearch({
    filter: { query: text },
    debounce: true,
    pageSize: 20,
    search: (f: { query: string }, cursor, limit) => searchCustomers(f.query === "" ? null : f.query, cursor, limit),
    errorMessage: "Unexpected error searching customers",
  });
  return (
    <Stack>
      <Group wrap="nowrap">
        <TextInput
          style={{ flex: 1 }}
          leftSection={<IconSearch size={16} />}
          placeholder="Hledat podle jména, e-mailu nebo telefonu..."
          aria-label="Hledat zákazníka"
          value={text}
          onChange={(e) => setText(e.currentTarget.value)}
          data-autofocus
          data-testid="customer-search-input"
        />
        <Button variant="light" leftSection={<IconUserPlus size={16} />} onClick={onNew} data-testid="customer-new-btn">
          Nový
        </Button>
      </Group>
      <ScrollArea h={360} type="auto">
        {loading && rows.length === 0 ? (
          <Center py="xl">
            <Loader />
          </Center>
        ) : rows.length === 0 ? (
          <Text c="dimmed" ta="center" py="xl">
            Nebyli nalezeni žádní zákazníci.
          </Text>
        ) : (
          <Stack gap={4}>
            {rows.map((c) => {
              const name = [c.familyName, c.givenName].filter((p) => p).join(" ");
              const contact = [c.email, c.phone].filter((p) => p).join(" • ");
              return (
                <Group key={c.id} justify="space-between" wrap="nowrap" py={4} data-testid="customer-row">
                  <Box style={{ minWidth: 0 }}>
                    <Text fw={500} truncate>
                      {name || "Neznámé jméno"}
                    </Text>
                    <Text size="xs" c="dimmed" truncate>
                      {contact}
                    </Text>
                  </Box>
                  <Button size="xs" variant="light" onClick={() => onChoose(c.id)} data-testid="customer-choose-btn">
                    Vybrat
                  </Button>
                </Group>
              );
            })}
          </Stack>
        )}
      </ScrollArea>
    </Stack>
  );
}

export function CriticalNotesModal({ notes, onClose }: { notes: CriticalNote[]; onClose: () => void }) {
  const fmt = useFormatter();
  return (
    <Modal
      opened={notes.length > 0}
      onClose={onClose}
      centered
      {...BACK_TO_SEARCH}
      title={
        <Group gap="xs" c="red">
          <IconAlertTriangle size={20} />
          <Text fw={700} c="red">
            Kritická upozornění zákazníka
          </Text>
        </Group>
      }
    >
      <Stack data-testid="critical-notes-modal">
        {notes.map((note) => (
          <Paper key={note.id} withBorder p="sm" style={{ borderColor: "var(--mantine-color-red-6)" }}>
            <Text style={{ whiteSpace: "pre-wrap", overflowWrap: "anywhere" }}>{note.content}</Text>
            <Text size="xs" c="dimmed" mt={4}>
              {note.author.name} • {fmt.dateTimeShort(note.createdAt)}
            </Text>
          </Paper>
        ))}
        <Button onClick={onClose} data-testid="critical-notes-ack-btn">
          Beru na vědomí
        </Button>
      </Stack>
    </Modal>
  );
}

// Takes of the cart only what it shows, so another piece in the cart does not draw it again.
export const CustomerPickerModal = memo(function CustomerPickerModal({
  opened,
  onClose,
  customer,
  locked,
  refusal,
}: {
  opened: boolean;
  onClose: () => void;
  customer: Cart["customer"];
  /** A refund against a receipt keeps the receipt's customer. */
  locked: boolean;
  /** Where a refused choice or removal is shown once the picker has closed. */
  refusal?: RefusalSlot;
}) {
  const [creating, setCreating] = useState(false);
  const [criticalNotes, setCriticalNotes] = useState<CriticalNote[]>([]);
  const resetTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => {
    if (resetTimer.current) clearTimeout(resetTimer.current);
  }, []);
  const close = () => {
    onClose();
    if (resetTimer.current) clearTimeout(resetTimer.current);
    resetTimer.current = setTimeout(() => setCreating(false), PICKER_RESET_MS);
  };
  const choose = useRegisterAction({
    run: (id: CustomerId) => setCartCustomer(id),
    failureLog: "Chyba při výběru zákazníka: ",
    customer: true,
    refusal,
    // The picker has closed by then; the cart's answer redraws the header under the focus.
    onError: keepScannerInSearch,
    onSuccess: (_r, id) => {
      keepScannerInSearch();
      getCustomerNotes(id)
        .then((notes) => setCriticalNotes(notes.filter((n) => n.severity === "critical")))
        .catch((err: unknown) => logError(`Chyba při načítání poznámek zákazníka: ${errorMessage(err)}`));
    },
  });
  const remove = useRegisterAction({
    run: () => removeCartCustomer(),
    failureLog: "Chyba při odebírání zákazníka: ",
    customer: true,
    refusal,
    onSuccess: () => {
      close();
      keepScannerInSearch();
    },
  });
  const pick = (id: CustomerId) => {
    choose.mutate(id);
    close();
  };

  return (
    <>
      <Modal
        opened={opened}
        onClose={close}
        title={creating ? "Nový zákazník" : "Výběr zákazníka"}
        size="lg"
        {...BACK_TO_SEARCH}
      >
        <Stack data-testid="customer-picker-modal">
          {customer && !creating && (
            <Paper withBorder p="sm">
              <Group justify="space-between">
                <Text>
                  Aktuální: <b>{customer.name}</b>
                </Text>
                <Button
                  color="red"
                  size="xs"
                  disabled={locked}
                  loading={remove.isPending}
                  onClick={() => remove.mutate()}
                  data-testid="customer-remove-btn"
                >
                  Odebrat
                </Button>
              </Group>
              <Refusal text={refusal?.text ?? null} />
            </Paper>
          )}
          {creating ? (
            <AddCustomerForm onSuccess={pick} onCancel={() => setCreating(false)} />
          ) : (
            <CustomerSearchList onChoose={pick} onNew={() => setCreating(true)} />
          )}
        </Stack>
      </Modal>
      <CriticalNotesModal notes={criticalNotes} onClose={() => setCriticalNotes([])} />
    </>
  );
});
