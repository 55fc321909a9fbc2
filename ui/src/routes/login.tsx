import {

  Alert,
  Avatar,
  Box,
  Button,
  Card,
  Center,
  Container,
  Group,
  PasswordInput,
  Stack,
  Text,
  Title,
} from "@mantine/core";
import { useSuspenseQuery } from "@tanstack/react-query";
import { useNavigate } from "@tanstack/react-router";
import { useEffect, useState, type FormEvent } from "react";
import { logStartupStep } from "../commands/logger";
import { usersQuery, type User } from "../commands/users";
import { useAuthStore } from "../stores/auth";
import { DisplaySettingsPopover } from "../shell/DisplaySettingsPopover";


function initials(name: string): string {
  return name
    .split(/\s+/)
    .filter(Boolean)
    .slice(0, 2)
    .map((p) => p[0]?.toUpperCase() ?? "")
    .join("");
}

function UserTile({ user, onChoose }: { user: User; onChoose: () => void }) {
  const manager = user.role === "MANAGER";
  return (
    <Card
      withBorder
      h={160}
      w={160}
      padding="md"
      style={{ cursor: "pointer" }}
      onClick={onChoose}
      data-testid="user-card"
      component="button"
      type="button"
    >
      <Stack align="center" justify="center" h="100%" gap="xs">
        <Avatar color={manager ? "red" : "blue"} radius="xl" size="lg">
          {initials(user.name)}
        </Avatar>
        <Text fw={500} ta="center">
          {user.name}
        </Text>
        <Text size="sm" c="dimmed">
          {manager ? "Manažer" : "Pokladní"}
        </Text>
      </Stack>
    </Card>
  );
}

// The start-up ends with the first login screen drawn; later visits (after a logout) are not
// part of it.
let startupStepWritten = false;

export default function LoginScreen() {
  const { data: users } = useSuspenseQuery(usersQuery);
  const login = useAuthStore((s) => s.login);
  const isLoading = useAuthStore((s) => s.isLoading);
  const error = useAuthStore((s) => s.error);
  const navigate = useNavigate();
  const [chosen, setChosen] = useState<User | null>(null);
  const [pin, setPin] = useState("");

  const active = users.filter((u) => !u.isArchived);

  useEffect(() => {
    if (startupStepWritten) return;
    startupStepWritten = true;
    // The tiles are in the document now; they are on screen with the frame being drawn.
    requestAnimationFrame(() => logStartupStep("login tiles shown"));
  }, []);

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (!chosen) return;
    if (await login(chosen.id, pin)) await navigate({ to: "/" });
  };

  return (
    <Box mih="100vh">
      <Box style={{ position: "fixed", top: 20, right: 20 }}>
        <DisplaySettingsPopover />
      </Box>
      <Container size="sm" mih="100vh" style={{ display: "flex", flexDirection: "column", justifyContent: "center" }}>
        <Stack gap="lg">
          <Title ta="center">Talmeno POS</Title>
          {chosen === null ? (
            <>
              <Text c="dimmed" ta="center">
                Vyberte uživatele pro přihlášení
              </Text>
              <Group justify="center" gap="md" data-testid="user-cards">
                {active.map((u) => (
                  <UserTile
                    key={u.id}
                    user={u}
                    onChoose={() => {
                      setChosen(u);
                      setPin("");
                    }}
                  />
                ))}
              </Group>
            </>
          ) : (
            <Center>
              <Card withBorder padding="xl" w="100%" maw={420} component="form" onSubmit={submit}>
                <Stack>
                  <Text>
                    Přihlašujete se jako <b>{chosen.name}</b>
                  </Text>
                  <PasswordInput
                    size="lg"
                    label="Zadejte PIN kód"
                    placeholder="****"
                    autoFocus
                    data-autofocus
                    value={pin}
                    onChange={(e) => setPin(e.currentTarget.value)}
                    data-testid="pin-input"
                  />
                  {error !== null && (
                    <Alert color="red" data-testid="login-error">
                      {error}
                    </Alert>
                  )}
                  <Button type="submit" fullWidth loading={isLoading} data-testid="submit-login-btn">
                    Přihlásit se
                  </Button>
                  <Button variant="subtle" onClick={() => setChosen(null)}>
                    Zpět na výběr uživatele
                  </Button>
                </Stack>
              </Card>
            </Center>
          )}
        </Stack>
      </Container>
    </Box>
  );
}
