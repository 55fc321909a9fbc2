// Consent documents customers agree to: their retention time and the one offered by default
// when a customer is created. Documents are archived, never deleted.
import { Badge, Button, Checkbox, Group, Stack, Text, TextInput } from "@mantine/core";
import { useForm } from "@mantine/form";
import { IconArchive, IconEdit, IconFilePlus } from "@tabler/icons-react";
import { useSuspenseQuery } from "@tanstack/react-query";
import {
  addLegalDocument,
  archiveLegalDocument,
  legalDocumentsQuery,
  updateLegalDocument,
  type LegalDocument,
} from "../../commands/legalDocuments";
import { NumberField } from "../../components/NumberField";
import { RecordList, useListChange } from "../../components/RecordList";
import { Refusal } from "../../components/Refusal";
import { useFormatter } from "../../shell/LocaleProvider";
import { DAYS, documentToSend, initialDocumentValues, validateDocument, type DocumentFormValues } from "./settingsRules";

export function DocumentForm({ doc, onDone }: { doc: LegalDocument | null; onDone: () => void }) {
  const form = useForm<DocumentFormValues>({
    initialValues: initialDocumentValues(doc ?? undefined),
    validate: validateDocument,
  });
  const save = useListChange({
    run: (values: DocumentFormValues) => {
      const data = documentToSend(values);
      return doc ? updateLegalDocument(doc.id, data) : addLegalDocument(data);
    },
    invalidates: legalDocumentsQuery.queryKey,
    onDone,
    failureLog: doc ? "Chyba při úpravě dokumentu: " : "Chyba při přidávání dokumentu: ",
  });
  return (
    <form onSubmit={form.onSubmit((values) => save.mutate(values))} data-testid="legal-document-form">
      <Stack>
        <TextInput label="Název dokumentu" withAsterisk data-autofocus data-testid="legal-document-name" {...form.getInputProps("name")} />
        <NumberField
          label="Doba uchování (dny)"
          description="Po kolika dnech od vytvoření se má záznam o souhlasu smazat."
          withAsterisk
          integer
          data-testid="legal-document-days"
          {...form.getInputProps("retentionDays")}
        />
        <Checkbox
          label="Nastavit jako výchozí"
          description="Tento dokument bude automaticky předvybrán při vytváření nového zákazníka."
          data-testid="legal-document-default"
          {...form.getInputProps("isDefault", { type: "checkbox" })}
        />
        <Refusal error={save.error} title="Dokument se nepodařilo uložit" labels={{ name: "Název dokumentu" }} />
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

export default function LegalDocumentsScreen() {
  const { data: documents } = useSuspenseQuery(legalDocumentsQuery);
  const fmt = useFormatter();
  return (
    <RecordList<LegalDocument>
      rows={documents}
      rowKey={(d) => d.id}
      invalidates={legalDocumentsQuery.queryKey}
      size="xl"
      testIds={{ screen: "legal-documents-screen", table: "legal-documents-table", row: "legal-document-row" }}
      title="Právní dokumenty"
      add={{ label: "Přidat dokument", icon: <IconFilePlus size={16} />, testId: "legal-document-new" }}
      frame="table"
      empty="Zatím nebyly přidány žádné dokumenty."
      keepBadges
      // An archived document's row is dimmed, not see-through: its words stay readable.
      rowStyle={(d) => (d.isArchived ? { color: "var(--mantine-color-dimmed)" } : {})}
      columns={[
        { header: "Název dokumentu", cell: (d) => d.name },
        { header: "Uchování", cell: (d) => fmt.count(d.retentionDays, DAYS) },
        {
          header: "Status",
          cell: (d) => (
            <Group gap="xs">
              {d.isArchived && <Badge color="red">Archivováno</Badge>}
              {d.isDefault && <Badge color="blue">Výchozí</Badge>}
            </Group>
          ),
        },
        {
          header: "Akce",
          th: { ta: "right" },
          cell: (d, open) => (
            <Group gap="xs" justify="flex-end">
              <Button
                size="xs"
                variant="light"
                color="blue"
                leftSection={<IconEdit size={14} />}
                disabled={d.isArchived}
                onClick={open.edit}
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
                onClick={open.confirm}
                data-testid="legal-document-archive"
              >
                Archivovat
              </Button>
            </Group>
          ),
        },
      ]}
      editor={{
        title: (d) => (d ? "Úprava dokumentu" : "Nový dokument"),
        centered: true,
        form: (d, done) => <DocumentForm doc={d} onDone={done} />,
      }}
      confirm={{
        title: "Archivace dokumentu",
        message: (d) => (
          <Text>
            Opravdu si přejete archivovat dokument <b>{d.name}</b>?
          </Text>
        ),
        action: { label: "Archivovat", testId: "legal-document-archive-confirm" },
        run: (d) => archiveLegalDocument(d.id),
        failureLog: "Chyba při archivaci dokumentu: ",
        refusal: "Dokument se nepodařilo archivovat",
        lock: "dialog",
      }}
    />
  );
}
