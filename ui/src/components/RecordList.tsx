// The pattern of the back-office master-data screens: a button that opens the form dialog for a
// new record, a table of the records whose rows open the same dialog for editing or a
// confirmation for the irreversible action (delete, archive, close), and after every change the
// list's query marked stale so that every screen showing it reads it again. A failed change keeps
// its dialog open with what was typed and says why in red; what is logged is the mutation's
// `failureLog` (see the query client).
import { Button, Card, Container, Group, Modal, Stack, Table, Text, Title, type TableThProps, type TableTdProps } from "@mantine/core";
import { useMutation, useQueryClient, type QueryKey } from "@tanstack/react-query";
import { Fragment, useState, type CSSProperties, type ReactNode } from "react";
import tables from "../screens/tables.module.css";
import { Refusal } from "./Refusal";

/** Opens the dialogs of one row. */
export type RowActions = { edit: () => void; confirm: () => void };

export type Column<T> = {
  header?: ReactNode;
  th?: TableThProps;
  td?: TableTdProps;
  cell: (row: T, actions: RowActions) => ReactNode;
};

/**
 * A change of the list: runs, marks the list stale and then calls `onDone`; a failure is logged
 * as `failureLog` followed by the message.
 */
export function useListChange<V>(options: {
  run: (value: V) => Promise<unknown>;
  invalidates: QueryKey;
  onDone: () => void;
  failureLog?: string;
  onSettled?: () => void;
}) {
  const queryClient = useQueryClient();
  return useMutation({
    mutationFn: options.run,
    onSuccess: async () => {
      await queryClient.invalidateQueries({ queryKey: options.invalidates });
      options.onDone();
    },
    onSettled: options.onSettled,
    meta: { failureLog: options.failureLog },
  });
}

export type ConfirmOptions<T> = {
  title: string;
  message: (row: T) => ReactNode;
  /** The confirming button. */
  action: { label: string; icon?: ReactNode; testId: string };
  run: (row: T) => Promise<unknown>;
  failureLog?: string;
  /** The title of the red box that says why the action was refused. */
  refusal: string;
  /** While the action runs: "cancel" disables "Zrušit"; "dialog" also keeps the dialog from closing. */
  lock?: "cancel" | "dialog";
  testId?: string;
};

function ConfirmDialog<T>({
  row,
  options,
  invalidates,
  onClose,
}: {
  row: T | null;
  options: ConfirmOptions<T>;
  invalidates: QueryKey;
  onClose: () => void;
}) {
  // One dialog serves every row: a refusal shown for one row is gone when the next one opens.
  const close = () => {
    change.reset();
    onClose();
  };
  const change = useListChange({ run: options.run, invalidates, onDone: close, failureLog: options.failureLog });
  const locked = change.isPending && options.lock !== undefined;
  return (
    <Modal
      opened={row !== null}
      onClose={() => !(change.isPending && options.lock === "dialog") && close()}
      title={options.title}
      centered
    >
      <Stack data-testid={options.testId}>
        {row !== null && options.message(row)}
        <Refusal error={change.error} title={options.refusal} />
        <Group justify="flex-end">
          <Button variant="default" onClick={close} disabled={locked}>
            Zrušit
          </Button>
          <Button
            color="red"
            leftSection={options.action.icon}
            loading={change.isPending}
            onClick={() => row !== null && change.mutate(row)}
            data-testid={options.action.testId}
          >
            {options.action.label}
          </Button>
        </Group>
      </Stack>
    </Modal>
  );
}

export type RecordListProps<T> = {
  rows: T[];
  rowKey: (row: T) => string;
  /** The query every change marks stale. */
  invalidates: QueryKey;
  columns: Column<T>[];
  size: "md" | "xl";
  testIds: { screen: string; table: string; row: string };
  /** A title at the left of the header; the add button stands alone at the right without it. */
  title?: string;
  add: { label: string; icon: ReactNode; testId: string };
  /**
   * "card": the table in a bordered card, the empty text in its place; "table": a bordered
   * table, the empty text (if any) in a row spanning it.
   */
  frame: "card" | "table";
  empty?: string;
  keepBadges?: boolean;
  rowStyle?: (row: T) => CSSProperties;
  editor: {
    title: (row: T | null) => string;
    /** The form of a new record (null) or of the row; a fresh form for each. */
    form: (row: T | null, done: () => void) => ReactNode;
    centered?: boolean;
    size?: string;
  };
  confirm: ConfirmOptions<T>;
};

export function RecordList<T>(props: RecordListProps<T>) {
  const { rows, columns, testIds, frame, empty } = props;
  const [editing, setEditing] = useState<{ row: T | null } | null>(null);
  const [confirming, setConfirming] = useState<T | null>(null);
  const closeEditor = () => setEditing(null);

  const emptyText = (
    <Text c="dimmed" ta="center">
      {empty}
    </Text>
  );
  const table = (
    <Table
      striped
      className={props.keepBadges ? tables.keepBadges : undefined}
      withTableBorder={frame === "table"}
      data-testid={testIds.table}
    >
      <Table.Thead>
        <Table.Tr>
          {columns.map((c, i) => (
            <Table.Th key={i} {...c.th}>
              {c.header}
            </Table.Th>
          ))}
        </Table.Tr>
      </Table.Thead>
      <Table.Tbody>
        {frame === "table" && empty !== undefined && rows.length === 0 ? (
          <Table.Tr>
            <Table.Td colSpan={columns.length}>{emptyText}</Table.Td>
          </Table.Tr>
        ) : (
          rows.map((row) => {
            const actions: RowActions = { edit: () => setEditing({ row }), confirm: () => setConfirming(row) };
            return (
              <Table.Tr key={props.rowKey(row)} style={props.rowStyle?.(row)} data-testid={testIds.row}>
                {columns.map((c, i) => (
                  <Table.Td key={i} {...c.td} className={c.td?.className ? `${tables.wrapText} ${c.td.className}` : tables.wrapText}>
                    {c.cell(row, actions)}
                  </Table.Td>
                ))}
              </Table.Tr>
            );
          })
        )}
      </Table.Tbody>
    </Table>
  );

  return (
    <Container size={props.size} data-testid={testIds.screen}>
      <Stack>
        <Group justify={props.title === undefined ? "flex-end" : "space-between"}>
          {props.title !== undefined && <Title order={2}>{props.title}</Title>}
          <Button leftSection={props.add.icon} onClick={() => setEditing({ row: null })} data-testid={props.add.testId}>
            {props.add.label}
          </Button>
        </Group>
        {frame === "card" ? <Card withBorder>{rows.length === 0 ? emptyText : table}</Card> : table}
      </Stack>
      <Modal
        opened={editing !== null}
        onClose={closeEditor}
        title={props.editor.title(editing?.row ?? null)}
        centered={props.editor.centered}
        size={props.editor.size}
      >
        {editing && (
          <Fragment key={editing.row === null ? "new" : props.rowKey(editing.row)}>
            {props.editor.form(editing.row, closeEditor)}
          </Fragment>
        )}
      </Modal>
      <ConfirmDialog row={confirming} options={props.confirm} invalidates={props.invalidates} onClose={() => setConfirming(null)} />
    </Container>
  );
}
