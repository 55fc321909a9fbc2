import { Button, Center, Stack, Text, Title } from "@mantine/core";
import { IconArrowLeft } from "@tabler/icons-react";
import { Link } from "@tanstack/react-router";

// Shown for a path that leads nowhere and for a record that does not exist (a malformed id, a
// product archived away long ago); the way back is the home dashboard.
export function NotFound() {
  return (
    <Center py="xl" data-testid="not-found">
      <Stack align="center" gap="sm">
        <Title order={2}>Stránka nenalezena</Title>
        <Text c="dimmed" ta="center">
          Požadovaná stránka nebo záznam neexistuje.
        </Text>
        <Button component={Link} to="/" variant="light" leftSection={<IconArrowLeft size={16} />} data-testid="not-found-home">
          Zpět na rozcestník
        </Button>
      </Stack>
    </Center>
  );
}
