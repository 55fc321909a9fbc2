// The status line of the connection tests and list reads: a green or red alert that goes away
// on its own a few seconds after the action that set it has ended.
import { Alert } from "@mantine/core";
import { IconAlertCircle, IconCheck } from "@tabler/icons-react";
import { useCallback, useEffect, useRef, useState } from "react";

export type StatusMessage = { type: "success" | "error"; text: string };

export const STATUS_CLEAR_MS = 4000;

export function useStatusMessage() {
  const [message, setMessage] = useState<StatusMessage | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const clear = useCallback(() => {
    clearTimeout(timer.current);
    setMessage(null);
  }, []);
  const show = useCallback((next: StatusMessage) => {
    clearTimeout(timer.current);
    setMessage(next);
    timer.current = setTimeout(() => setMessage(null), STATUS_CLEAR_MS);
  }, []);
  return { message, show, clear };
}

export function StatusAlert({ message, testId }: { message: StatusMessage | null; testId: string }) {
  if (message === null) return null;
  const ok = message.type === "success";
  return (
    <Alert color={ok ? "green" : "red"} icon={ok ? <IconCheck /> : <IconAlertCircle />} data-testid={testId} data-status={message.type}>
      {message.text}
    </Alert>
  );
}
