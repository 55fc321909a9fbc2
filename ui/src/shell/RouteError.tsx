import { Button, Center, Stack, Text, Title } from "@mantine/core";
import { IconRefresh } from "@tabler/icons-react";
import type { ErrorComponentProps } from "@tanstack/react-router";
import { useEffect } from "react";
import { errorMessage, logError } from "../commands/logger";

// Shown when a screen cannot be drawn: its module could not be loaded, or its data could not be
// read. The cause goes to the log; the window says in Czech what happened and how to go on.
export function RouteError({ error }: ErrorComponentProps) {
  useEffect(() => {
    logError(`Stránku se nepodařilo načíst: ${errorMessage(error)}`);
  }, [error]);
  return (
    <Center py="xl" mih="50vh" data-testid="route-error">
      <Stack align="center" gap="sm" maw={480}>
        <Title order={2}>Stránku se nepodařilo načíst</Title>
        <Text c="dimmed" ta="center">
          Zkuste ji načíst znovu. Pokud se chyba opakuje, zavřete okno a spusťte pokladnu znovu.
        </Text>
        <Button variant="light" leftSection={<IconRefresh size={16} />} onClick={() => window.location.reload()} data-testid="route-error-reload">
          Načíst znovu
        </Button>
      </Stack>
    </Center>
  );
}
