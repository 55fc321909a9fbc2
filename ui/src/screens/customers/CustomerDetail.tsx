// One customer: prepaid credit, contact data, recent purchases, the credit ledger and the notes
// the staff keep about him. Contact data and notes are edited here.
import {
  ActionIcon,
  Anchor,
  Badge,
  Button,
  Card,
  Grid,
  Group,
  Modal,
  Select,
  Space,
  Stack,
  Table,
  Text,
  Textarea,
  TextInput,
  Title,
} from "@mantine/core";
import { useForm } from "@mantine/form";
import { IconAlertTriangle, IconCoins, IconInfoCircle, IconPencil, IconPlus, IconTrash } from "@tabler/icons-react";
import { useMutation, useQueryClient, useSuspenseQuery } from "@tanstack/react-query";
import { getRouteApi, Link } from "@tanstack/react-router";
import { useState, type ReactNode } from "react";
import { TransactionTypeBadge } from "../../components/badges";
import { CopyActionIcon } from "../../components/CopyActionIcon";
import { Refusal } from "../../components/Refusal";
import {
  contactToSend,
  contactValues,
  customerTitle,
  validateContact,
  type ContactFormValues,
} from "../../components/customerRules";
import {
  addCustomerNote,
  customerCreditTransactionsQuery,
  customerNotesQuery,
  customerQuery,
  customerRecentSalesQuery,
  deleteCustomerNote,
  NoteSeveritySchema,
  updateCustomer,
  updateCustomerNote,
  type Customer,
  type CustomerNote,
} from "../../commands/customer";
import type { CustomerId } from "../../commands/ids";
import { useFormatter } from "../../shell/LocaleProvider";
import { useDynamicBreadcrumb } from "../../stores/breadcrumb";
import {
  creditAmountLook,
  creditTxBadge,
  EMPTY_NOTE,
  noteChanged,
  noteEditedSuffix,
  noteSeverityColor,
  SEVERITY_CHOICES,
  validateNote,
  type NoteFormValues,
} from "./customerDetailRules";
import tables from "../tables.module.css";

const route = getRouteApi("/customers/$customerId");

function Row({ caption, children }: { caption: string; children: ReactNode }) {
  return (
    <Group justify="space-between" wrap="nowrap" gap="xs">
      <Text size="sm" c="dimmed">
        {caption}
      </Text>
      {children}
    </Group>
  );
}

function CopyableValue({ value, missing, testId }: { value: string | null; missing: string; testId: string }) {
  if (value === null || value === "")
    return (
      <Text size="sm" c="dimmed" data-testid={testId}>
        {missing}
      </Text>
    );
  return (
    <Group gap={4} wrap="nowrap" style={{ minWidth: 0 }}>
      <Text size="sm" fw={500} truncate data-testid={testId}>
        {value}
      </Text>
      <CopyActionIcon value={value} />
    </Group>
  );
}

function ContactForm({ customer, onDone }: { customer: Customer; onDone: () => void }) {
  const queryClient = useQueryClient();
  const form = useForm<ContactFormValues>({ initialValues: contactValues(customer), validate: validateContact });
  const save = useMutation({
    mutationFn: (values: ContactFormValues) => updateCustomer(customer.id, contactToSend(values)),
    onSuccess: async () => {
      await queryClient.invalidateQueries({ queryKey: customerQuery(customer.id).queryKey });
      onDone();
    },
    meta: { failureLog: "Chyba při úpravě zákazníka: " },
  });
  return (
    <form onSubmit={form.onSubmit((v) => save.mutate(v))} data-testid="customer-edit-form">
      <Stack>
        <Group grow align="flex-start">
          <TextInput label="Jméno" data-testid="customer-edit-given-name" {...form.getInputProps("givenName")} />
          <TextInput
            label="Příjmení"
            withAsterisk
            data-autofocus
            data-testid="customer-edit-family-name"
            {...form.getInputProps("familyName")}
          />
        </Group>
        <TextInput label="E-mail" data-testid="customer-edit-email" {...form.getInputProps("email")} />
        <TextInput label="Telefon" data-testid="customer-edit-phone" {...form.getInputProps("phone")} />
        <Refusal error={save.error} title="Změny se nepodařilo uložit" />
        <Group justify="flex-end">
          <Button variant="default" onClick={onDone} disabled={save.isPending}>
            Zrušit
          </Button>
          <Button type="submit" loading={save.isPending} data-testid="customer-edit-submit">
            Uložit změny
          </Button>
        </Group>
      </Stack>
    </form>
  );
}

function NoteForm({
  initial,
  placeholder,
  submitLabel,
  busy,
  onSubmit,
  onCancel,
  error,
}: {
  initial: NoteFormValues;
  placeholder?: string;
  submitLabel: string;
  busy: boolean;
  onSubmit: (values: NoteFormValues) => void;
  onCancel: () => void;
  /** The last refusal of the save, or null. */
  error: unknown;
}) {
  const form = useForm<NoteFormValues>({ initialValues: initial, validate: validateNote });
  return (
    <form onSubmit={form.onSubmit(onSubmit)} data-testid="note-form">
      <Stack>
        <Textarea
          label="Text poznámky"
          placeholder={placeholder}
          autosize
          minRows={3}
          data-autofocus
          data-testid="note-content"
          {...form.getInputProps("content")}
        />
        <Select
          label="Závažnost"
          allowDeselect={false}
          data={SEVERITY_CHOICES}
          data-testid="note-severity"
          {...form.getInputProps("severity")}
          onChange={(v) => {
            const severity = NoteSeveritySchema.safeParse(v);
            if (severity.success) form.setFieldValue("severity", severity.data);
          }}
        />
        <Refusal error={error} title="Poznámku se nepodařilo uložit" />
        <Group justify="flex-end">
          <Button variant="default" onClick={onCancel} disabled={busy}>
            Zrušit
          </Button>
          <Button type="submit" loading={busy} data-testid="note-submit">
            {submitLabel}
          </Button>
        </Group>
      </Stack>
    </form>
  );
}

function NoteCard({
  note,
  busy,
  onEdit,
  onDelete,
}: {
  note: CustomerNote;
  busy: boolean;
  onEdit: () => void;
  onDelete: () => void;
}) {
  const fmt = useFormatter();
  const color = noteSeverityColor(note.severity);
  const Icon = note.severity === "info" ? IconInfoCircle : IconAlertTriangle;
  return (
    <Card
      withBorder
      padding="sm"
      style={{ borderLeft: `4px solid var(--mantine-color-${color}-filled)` }}
      data-testid="customer-note"
      data-severity={note.severity}
    >
      <Group justify="space-between" align="flex-start" wrap="nowrap">
        <Group gap="xs" align="flex-start" wrap="nowrap" style={{ minWidth: 0, flex: 1 }}>
          <Icon size={18} color={`var(--mantine-color-${color}-filled)`} style={{ flexShrink: 0 }} />
          <Stack gap={4} style={{ minWidth: 0, flex: 1 }}>
            <Text size="sm" style={{ whiteSpace: "pre-wrap", overflowWrap: "anywhere" }} data-testid="customer-note-content">
              {note.content}
            </Text>
            <Text size="xs" c="dimmed" data-testid="customer-note-meta">
              {`${note.author.name} • ${fmt.dateTimeShort(note.createdAt)}${noteEditedSuffix(note)}`}
            </Text>
          </Stack>
        </Group>
        <Group gap={4} wrap="nowrap">
          <ActionIcon variant="subtle" color="gray" size="sm" onClick={onEdit} disabled={busy} aria-label="Upravit poznámku" data-testid="customer-note-edit">
            <IconPencil size={14} />
          </ActionIcon>
          <ActionIcon variant="subtle" color="red" size="sm" onClick={onDelete} loading={busy} aria-label="Smazat poznámku" data-testid="customer-note-delete">
            <IconTrash size={14} />
          </ActionIcon>
        </Group>
      </Group>
    </Card>
  );
}

function NotesCard({ customerId }: { customerId: CustomerId }) {
  const queryClient = useQueryClient();
  const { data: notes } = useSuspenseQuery(customerNotesQuery(customerId));
  const [adding, setAdding] = useState(false);
  const [editing, setEditing] = useState<CustomerNote | null>(null);
  const [deleting, setDeleting] = useState<CustomerNote | null>(null);
  const refresh = () => queryClient.invalidateQueries({ queryKey: customerNotesQuery(customerId).queryKey });

  const add = useMutation({
    mutationFn: (v: NoteFormValues) => addCustomerNote(customerId, v.content, v.severity),
    onSuccess: async () => {
      await refresh();
      setAdding(false);
    },
    meta: { failureLog: "Chyba přidání poznámky: " },
  });
  const update = useMutation({
    mutationFn: ({ note, values }: { note: CustomerNote; values: NoteFormValues }) =>
      updateCustomerNote(note.id, values.content, values.severity),
    onSuccess: async () => {
      await refresh();
      setEditing(null);
    },
    meta: { failureLog: "Chyba úpravy poznámky: " },
  });
  const remove = useMutation({
    mutationFn: (note: CustomerNote) => deleteCustomerNote(note.id),
    onSuccess: async () => {
      await refresh();
      setDeleting(null);
    },
    meta: { failureLog: "Chyba při mazání poznámky: " },
  });
  // A refusal belongs to the dialog it was shown in: closing it clears it.
  const closeAdd = () => {
    add.reset();
    setAdding(false);
  };
  const closeEdit = () => {
    update.reset();
    setEditing(null);
  };
  const closeDelete = () => {
    remove.reset();
    setDeleting(null);
  };
  const busyNote = (note: CustomerNote) =>
    (update.isPending && update.variables.note.id === note.id) || (remove.isPending && remove.variables.id === note.id);

  return (
    <Card withBorder data-testid="customer-notes">
      <Stack>
        <Group justify="space-between">
          <Title order={4}>Poznámky</Title>
          <Button size="xs" variant="subtle" leftSection={<IconPlus size={14} />} onClick={() => setAdding(true)} data-testid="customer-note-add">
            Přidat poznámku
          </Button>
        </Group>
        {notes.length === 0 ? (
          <Text c="dimmed" ta="center">
            Žádné poznámky.
          </Text>
        ) : (
          notes.map((note) => (
            <NoteCard
              key={note.id}
              note={note}
              busy={busyNote(note)}
              onEdit={() => setEditing(note)}
              onDelete={() => setDeleting(note)}
            />
          ))
        )}
      </Stack>
      <Modal opened={adding} onClose={closeAdd} title="Nová poznámka" size="lg">
        <NoteForm
          initial={EMPTY_NOTE}
          placeholder="Zadejte text poznámky..."
          submitLabel="Přidat"
          busy={add.isPending}
          onSubmit={(v) => add.mutate(v)}
          onCancel={closeAdd}
          error={add.error}
        />
      </Modal>
      <Modal opened={editing !== null} onClose={closeEdit} title="Upravit poznámku" size="lg">
        {editing !== null && (
          <NoteForm
            initial={{ content: editing.content, severity: editing.severity }}
            submitLabel="Uložit"
            busy={update.isPending}
            onSubmit={(values) => {
              if (noteChanged(editing, values)) update.mutate({ note: editing, values });
              else closeEdit();
            }}
            onCancel={closeEdit}
            error={update.error}
          />
        )}
      </Modal>
      <Modal opened={deleting !== null} onClose={closeDelete} title="Smazání poznámky" centered>
        <Stack>
          <Text>Opravdu chcete smazat tuto poznámku? Akce je nevratná.</Text>
          <Refusal error={remove.error} title="Poznámku se nepodařilo smazat" />
          <Group justify="flex-end">
            <Button variant="default" onClick={closeDelete}>
              Zrušit
            </Button>
            <Button
              color="red"
              loading={remove.isPending}
              onClick={() => deleting !== null && remove.mutate(deleting)}
              data-testid="customer-note-delete-confirm"
            >
              Smazat
            </Button>
          </Group>
        </Stack>
      </Modal>
    </Card>
  );
}

function RecentPurchases({ customerId }: { customerId: CustomerId }) {
  const fmt = useFormatter();
  const { data } = useSuspenseQuery(customerRecentSalesQuery(customerId));
  return (
    <Card withBorder data-testid="customer-purchases">
      <Stack>
        <Title order={4}>Poslední nákupy</Title>
        {data.items.length === 0 ? (
          <Text c="dimmed">Tento zákazník zatím nemá žádné nákupy.</Text>
        ) : (
          <Table.ScrollContainer minWidth={500} type="native">
            <Table className={tables.keepBadges}>
              <Table.Thead>
                <Table.Tr>
                  <Table.Th>Doklad</Table.Th>
                  <Table.Th>Typ</Table.Th>
                  <Table.Th>Datum</Table.Th>
                  <Table.Th ta="right">Částka</Table.Th>
                </Table.Tr>
              </Table.Thead>
              <Table.Tbody>
                {data.items.map((s) => (
                  <Table.Tr key={s.id} data-testid="customer-purchase-row">
                    <Table.Td>
                      <Anchor component={Link} to={`/sales/${s.id}`} data-testid="customer-purchase-link">
                        #{s.sequenceNumber}
                      </Anchor>
                    </Table.Td>
                    <Table.Td>
                      <TransactionTypeBadge type={s.transactionType} />
                    </Table.Td>
                    <Table.Td>{fmt.dateTimeShort(s.timestamp)}</Table.Td>
                    <Table.Td ta="right" fw={700}>
                      {fmt.money(s.totalAmount)}
                    </Table.Td>
                  </Table.Tr>
                ))}
              </Table.Tbody>
            </Table>
          </Table.ScrollContainer>
        )}
      </Stack>
    </Card>
  );
}

function CreditLedger({ customerId }: { customerId: CustomerId }) {
  const fmt = useFormatter();
  const { data: rows } = useSuspenseQuery(customerCreditTransactionsQuery(customerId));
  return (
    <Card withBorder data-testid="customer-credit-ledger">
      <Stack>
        <Title order={4}>Historie pohybů kreditu</Title>
        {rows.length === 0 ? (
          <Text c="dimmed">Zatím neproběhly žádné transakce se zákaznickým kreditem.</Text>
        ) : (
          <Table.ScrollContainer minWidth={500} type="native">
            <Table striped className={tables.keepBadges}>
              <Table.Thead>
                <Table.Tr>
                  <Table.Th>Datum</Table.Th>
                  <Table.Th>Typ</Table.Th>
                  <Table.Th>Poznámka</Table.Th>
                  <Table.Th>Provedl</Table.Th>
                  <Table.Th ta="right">Částka</Table.Th>
                </Table.Tr>
              </Table.Thead>
              <Table.Tbody>
                {rows.map((t) => {
                  const badge = creditTxBadge(t.txType);
                  const look = creditAmountLook(t.amount);
                  return (
                    <Table.Tr key={t.id} data-testid="customer-credit-row" data-type={t.txType}>
                      <Table.Td>{fmt.dateTimeShort(t.createdAt)}</Table.Td>
                      <Table.Td>
                        <Badge color={badge.color} variant="light" data-testid="customer-credit-type">
                          {badge.label}
                        </Badge>
                      </Table.Td>
                      <Table.Td c="dimmed">{t.note ?? "-"}</Table.Td>
                      <Table.Td>{t.createdBy.name}</Table.Td>
                      <Table.Td ta="right" fw={700} c={look.color} data-testid="customer-credit-amount" data-color={look.color}>
                        {`${look.sign}${fmt.money(t.amount)}`}
                      </Table.Td>
                    </Table.Tr>
                  );
                })}
              </Table.Tbody>
            </Table>
          </Table.ScrollContainer>
        )}
      </Stack>
    </Card>
  );
}

export default function CustomerDetailScreen() {
  const { customerId } = route.useParams();
  const fmt = useFormatter();
  const { data: customer } = useSuspenseQuery(customerQuery(customerId));
  const [editing, setEditing] = useState(false);
  useDynamicBreadcrumb(customer === null ? null : customerTitle(customer));
  // The loader turned a missing customer into the not-found view; a later read cannot lose it.
  if (customer === null) return null;

  return (
    <Grid data-testid="customer-detail-screen">
      <Grid.Col span={{ base: 12, md: 4 }}>
        <Stack>
          <Card withBorder>
            <Group gap="xs">
              <IconCoins size={18} color="var(--mantine-color-dimmed)" />
              <Text size="sm" c="dimmed">
                Zákaznický kredit
              </Text>
            </Group>
            <Text size="xl" fw={700} c="blue" data-testid="customer-credit-balance">
              {fmt.money(customer.creditBalance)}
            </Text>
          </Card>
          <Card withBorder data-testid="customer-contact">
            <Stack gap="sm">
              <Group justify="space-between">
                <Title order={4}>Kontaktní údaje</Title>
                <Button size="xs" variant="subtle" onClick={() => setEditing(true)} data-testid="customer-edit">
                  Upravit
                </Button>
              </Group>
              <Row caption="Stav:">
                {customer.isArchived ? <Badge color="gray">Archivován</Badge> : <Badge color="green">Aktivní</Badge>}
              </Row>
              <Row caption="Jméno:">
                <CopyableValue value={customer.givenName} missing="Není zadáno" testId="customer-given-name-value" />
              </Row>
              <Row caption="Příjmení:">
                <CopyableValue value={customer.familyName} missing="Není zadáno" testId="customer-family-name-value" />
              </Row>
              <Row caption="E-mail:">
                <CopyableValue value={customer.email} missing="Není zadán" testId="customer-email-value" />
              </Row>
              <Row caption="Telefon:">
                <CopyableValue value={customer.phone} missing="Není zadán" testId="customer-phone-value" />
              </Row>
              <Space h="xs" />
              <Row caption="ID zákazníka:">
                <Group gap={4} wrap="nowrap">
                  <Text size="xs" c="dimmed" ff="monospace" maw={150} truncate>
                    {customer.id}
                  </Text>
                  <CopyActionIcon value={customer.id} />
                </Group>
              </Row>
            </Stack>
          </Card>
        </Stack>
      </Grid.Col>
      <Grid.Col span={{ base: 12, md: 8 }}>
        <Stack>
          <RecentPurchases customerId={customerId} />
          <CreditLedger customerId={customerId} />
          <NotesCard customerId={customerId} />
        </Stack>
      </Grid.Col>
      <Modal opened={editing} onClose={() => setEditing(false)} title="Upravit údaje zákazníka" size="lg">
        <ContactForm customer={customer} onDone={() => setEditing(false)} />
      </Modal>
    </Grid>
  );
}
