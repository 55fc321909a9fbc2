// A refused change is shown where the person acted: a red box in the form or dialog, in Czech,
// above its buttons. The form around it keeps what was typed, so the change can be mended and
// sent again. The back end's own words are kept in the log by the mutation's `failureLog`.
import { Alert } from "@mantine/core";
import { IconAlertCircle } from "@tabler/icons-react";
import { refusalText, type FieldLabels } from "./refusal";

/**
 * Nothing while there is no refusal; `error` is a mutation's last failure (null once it runs
 * again). `labels` names the form's fields whose label its request key does not say.
 */
export function Refusal({
  error,
  title,
  testId = "refusal",
  labels,
}: {
  error: unknown;
  title: string;
  testId?: string;
  labels?: FieldLabels;
}) {
  if (error === null || error === undefined) return null;
  return (
    <Alert color="red" icon={<IconAlertCircle size={16} />} title={title} data-testid={testId}>
      {refusalText(error, labels)}
    </Alert>
  );
}
