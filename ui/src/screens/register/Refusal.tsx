// A refused action's reason, in red beside the control that was used.
import { Text } from "@mantine/core";

export function Refusal({ text }: { text: string | null }) {
  if (text === null) return null;
  return (
    <Text c="red" size="sm" fw={500} role="alert" style={{ overflowWrap: "anywhere" }} data-testid="action-refusal">
      {text}
    </Text>
  );
}
