// Consent documents customers agree to: their retention time and the one offered by default
// when a customer is created. Documents are archived, never deleted.
import { Badge, Button, Checkbox, Container, Group, Modal, NumberInput, Stack, Table, Text, TextInput, Title } from "@mantine/core";
import { useForm } from "@mantine/form";
import { IconArchive, IconEdit, IconFilePlus } from "@tabler/icons-react";
import { useMutation, useQueryClient, useSuspenseQuery } from "@tanstack/react-query";
import { useState } from "react";
import {
  addLegalDocument,
  archiveLegalDocument,
  legalDocumentsQuery,
  updateLegalDocument,
  type LegalDocument,
} from "../../commands/legalDocuments";
import { documentToSend, initialDocumentValues, validateDocument, type DocumentFormValues } from "./settingsRules";
import tables from "../tables.module.css";

function DocumentForm({ doc, onDone }: { doc: LegalDocument | null; onDone: () => void }) {
  const queryClient = useQueryClient();
  const form = useForm<DocumentFormValues>({
    initialValues: initialDocumentValues(doc ?? undefined),
    validate: validateDocument,
  });
  const save = useMutation({
    mutationFn: (values: DocumentFormValues) => {
      const data = documentToSend(values);
      return doc ? updateLegalDocument(doc.id, data) : addLegalDocument(data);
    },
    onSuccess: async () => {
      await queryClient.invalidateQueries({ queryKey: legalDocumentsQuery.queryKey });
      onDone();
    },
    meta: { failureLog: doc ? "Chyba při úpravě dokumentu: " : "Chyba při přidávání dokumentu: " },
  });
  return (
    <form onSubmit={form.onSubmit((values) => save.mutate(values))} data-testid="legal-document-form">
      <Stack>
        <TextInput label="Název dokumentu" withAsterisk data-autofocus data-testid="legal-document-name" {...form.getInputProps("name")} />
        <NumberInput
          label="Doba uchování (dny)"
          description="Po kolika dnech od vytvoření se má záznam o souhlasu smazat."
          withAsterisk
          min={0}
          allowDecimal={false}
          data-testid="legal-document-days"
          {...form.getInputProps("retentionDays")}
        />
        <Checkbox
          label="Nastavit jako výchozí"
          description="Tento dokument bude automaticky předvybrán při vytváření nového zákazníka."
          data-testid="legal-document-default"
          {...form.getInputProps("isDefault", { type: "checkbox" })}
        />
        <Group justify="flex-end">
          <Button variant="default" onClick={onDone} disabled={save.isPending}>
            Zrušit
          </Button>
          <Button type="submit" loading={save.isPending} data-testid="legal-document-submit">
            Uložit dokument
          </Button>
        </Group>
      </Stack>
    </form>
  );
}

function ArchiveDialog({ doc, onClose }: { doc: LegalDocument | null; onClose: () => void }) {
  const queryClient = useQueryClient();
  const archive = useMutation({
    mutationFn: (d: LegalDocument) => archiveLegalDocument(d.id),
    onSuccess: async () => {
      await queryClient.invalidateQueries({ queryKey: legalDocumentsQuery.queryKey });
      onClose();
    },
    meta: { failureLog: "Chyba při archivaci dokumentu: " },
  });
  return (
    <Modal opened={doc !== null} onClose={() => !archive.isPending && onClose()} title="Archivace dokumentu" centered>
      <Stack>
        <Text>
          Opravdu si přejete archivovat dokument <b>{doc?.name}</b>?
        </Text>
        <Group justify="flex-end">
          <Button variant="default" onClick={onClose} disabled={archive.isPending}>
            Zrušit
          </Button>
          <Button
            color="red"
            loading={archive.isPending}
            onClick={() => doc && archive.mutate(doc)}
            data-testid="legal-document-archive-confirm"
          >
            Archivovat
          </Button>
        </Group>
      </Stack>
    </Modal>
  );
}

type Editing = { doc: LegalDocument | null } | null;

export default function LegalDocumentsScreen() {
  const { data: documents } = useSuspenseQuery(legalDocumentsQuery);
  const [editing, setEditing] = useState<Editing>(null);
  const [archiving, setArchiving] = useState<LegalDocument | null>(null);

  return (
    <Container size="xl" data-testid="legal-documents-screen">
      <Stack>
        <Group justify="space-between">
          <Title order={2}>Právní dokumenty</Title>
          <Button leftSection={<IconFilePlus size={16} />} onClick={() => setEditing({ doc: null })} data-testid="legal-document-new">
            Přidat dokument
          </Button>
        </Group>
        <Table striped className={tables.keepBadges} withTableBorder data-testid="legal-documents-table">
          <Table.Thead>
            <Table.Tr>
              <Table.Th>Název dokumentu</Table.Th>
              <Table.Th>Uchování</Table.Th>
              <Table.Th>Status</Table.Th>
              <Table.Th ta="right">Akce</Table.Th>
            </Table.Tr>
          </Table.Thead>
          <Table.Tbody>
            {documents.length === 0 ? (
              <Table.Tr>
                <Table.Td colSpan={4}>
                  <Text c="dimmed" ta="center">
                    Zatím nebyly přidány žádné dokumenty.
                  </Text>
                </Table.Td>
              </Table.Tr>
            ) : (
              documents.map((d) => (
                <Table.Tr key={d.id} style={{ opacity: d.isArchived ? 0.6 : 1 }} data-testid="legal-document-row">
                  <Table.Td>{d.name}</Table.Td>
                  <Table.Td>{`${d.retentionDays} dnů`}</Table.Td>
                  <Table.Td>
                    <Group gap="xs">
                      {d.isArchived && <Badge color="red">Archivováno</Badge>}
                      {d.isDefault && <Badge color="blue">Výchozí</Badge>}
                    </Group>
                  </Table.Td>
                  <Table.Td>
                    <Group gap="xs" justify="flex-end">
                      <Button
                        size="xs"
                        variant="light"
                        color="blue"
                        leftSection={<IconEdit size={14} />}
                        disabled={d.isArchived}
                        onClick={() => setEditing({ doc: d })}
                        data-testid="legal-document-edit"
                      >
                        Upravit
                      </Button>
                      <Button
                        size="xs"
                        variant="light"
                        color="red"
                        leftSection={<IconArchive size={14} />}
                        disabled={d.isArchived}
                        onClick={() => setArchiving(d)}
                        data-testid="legal-document-archive"
                      >
                        Archivovat
                      </Button>
                    </Group>
                  </Table.Td>
                </Table.Tr>
              ))
            )}
          </Table.Tbody>
        </Table>
      </Stack>
      <Modal
        opened={editing !== null}
        onClose={() => setEditing(null)}
        title={editing?.doc ? "Úprava dokumentu" : "Nový dokument"}
        centered
      >
        {editing && <DocumentForm key={editing.doc?.id ?? "new"} doc={editing.doc} onDone={() => setEditing(null)} />}
      </Modal>
      <ArchiveDialog doc={archiving} onClose={() => setArchiving(null)} />
    </Container>
  );
}
