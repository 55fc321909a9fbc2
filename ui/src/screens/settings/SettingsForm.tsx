// The pattern of every settings screen: a form that starts from the record as read, can be saved
// only while it differs from its starting values, and on success makes every screen that shows
// these settings read them again and takes what it holds as its new starting values. A failed
// save says why in red above the save button and leaves the form as edited.
import { Alert, Box, Button, Card, Container, LoadingOverlay, type ButtonProps } from "@mantine/core";
import { useForm, type UseFormReturnType } from "@mantine/form";
import { IconAlertCircle, IconDeviceFloppy } from "@tabler/icons-react";
import { useMutation, useQuery, useQueryClient, type QueryKey, type UseQueryOptions } from "@tanstack/react-query";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { errorMessage, logError } from "../../commands/logger";
import { differsFrom } from "./settingsForms";
import type { FormErrors } from "./settingsRules";

export type SettingsFormOptions<V extends Record<string, unknown>, R> = {
  initialValues: V;
  validate?: (values: V) => FormErrors<keyof V & string>;
  toSave: (values: V) => R;
  save: (record: R) => Promise<R>;
  /** The query of these settings, marked stale after a save. */
  queryKey: QueryKey;
  failureLog: string;
  /** Where the form restarts after a save; its current values when absent. */
  restartFrom?: (saved: R) => V;
};

export function useSettingsForm<V extends Record<string, unknown>, R>(options: SettingsFormOptions<V, R>) {
  const { initialValues, validate, toSave, save, queryKey, failureLog, restartFrom } = options;
  const form = useForm<V>({ initialValues, validate: validate ? (v) => validate(v) : undefined });
  const [baseline, setBaseline] = useState<V>(initialValues);
  const queryClient = useQueryClient();
  const mutation = useMutation({
    mutationFn: save,
    onSuccess: async (saved) => {
      const next = restartFrom ? restartFrom(saved) : form.getValues();
      if (restartFrom) form.setValues(next);
      setBaseline(next);
      await queryClient.invalidateQueries({ queryKey });
    },
    meta: { failureLog },
  });
  const dirty = differsFrom(form.values, baseline);
  const onSubmit = form.onSubmit((values) => mutation.mutate(toSave(values)));
  return { form, dirty, saving: mutation.isPending, error: mutation.error, onSubmit };
}

export type SettingsForm<V extends Record<string, unknown>> = {
  form: UseFormReturnType<V>;
  dirty: boolean;
  saving: boolean;
};

/** The blue save button, enabled only while the form holds a change. */
export function SaveButton<V extends Record<string, unknown>>({
  settings,
  children,
  testId,
  ...rest
}: { settings: SettingsForm<V>; children: ReactNode; testId: string } & ButtonProps) {
  return (
    <Button
      type="submit"
      color="blue"
      leftSection={<IconDeviceFloppy size={16} />}
      disabled={!settings.dirty}
      loading={settings.saving}
      data-testid={testId}
      {...rest}
    >
      {children}
    </Button>
  );
}

/**
 * The record a settings screen edits, read through its query. Until it is there a blurred
 * overlay stands over the card; the form is drawn once, from the record as first read.
 */
export function SettingsRecord<T, K extends QueryKey>({
  query,
  loadFailure,
  children,
}: {
  query: UseQueryOptions<T, Error, T, K>;
  loadFailure: string;
  children: (record: T) => ReactNode;
}) {
  const { data, error, isPending } = useQuery(query);
  const logged = useRef(false);
  useEffect(() => {
    if (error && !logged.current) {
      logged.current = true;
      logError(`${loadFailure}${errorMessage(error)}`);
    }
  }, [error, loadFailure]);
  if (isPending)
    return (
      <Box pos="relative" h={200}>
        <LoadingOverlay visible overlayProps={{ blur: 2 }} />
      </Box>
    );
  if (error)
    return (
      <Alert color="red" icon={<IconAlertCircle />} data-testid="settings-load-error">
        {`Nastavení se nepodařilo načíst: ${errorMessage(error)}`}
      </Alert>
    );
  return <>{children(data)}</>;
}

/** The medium-width container with its bordered card. */
export function SettingsScreen({ testId, children }: { testId: string; children: ReactNode }) {
  return (
    <Container size="md" data-testid={testId}>
      <Card withBorder padding="lg">
        {children}
      </Card>
    </Container>
  );
}
