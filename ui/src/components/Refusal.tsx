// A refused change is shown where the person acted: a red box in the form or dialog, in Czech,
// above its buttons. The form around it keeps what was typed, so the change can be mended and
// sent again. The back end's own words are kept in the log by the mutation's `failureLog`.
import { Alert } from "@mantine/core";
import { IconAlertCircle } from "@tabler/icons-react";
import { refusalText } from "./refusal";

/** Nothing while there is no refusal; `error` is a mutation's last failure (null once it runs again). */
export function Refusal({ error, title, testId = "refusal" }: { error: unknown; title: string; testId?: string }) {
  if (error === null || error === undefined) return null;
  return (
    <Alert color="red" icon={<IconAlertCircle size={16} />} title={title} data-testid={testId}>
      {refusalText(error)}
    </Alert>
  );
}
