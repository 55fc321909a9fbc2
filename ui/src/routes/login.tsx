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
import { useEffect, useLayoutEffect, useState, type FormEvent, type ReactNode } from "react";
import { usersQuery, type User } from "../commands/users";
import { useAuthStore } from "../stores/auth";
import { DisplaySettingsPopover } from "../shell/DisplaySettingsPopover";
import { initials, loginTilesShown, takeFirstScreen } from "../shell/firstScreen";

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

/** The login screen's column: the title over the tiles or the PIN form. */
export function LoginFrame({ children }: { children: ReactNode }) {
  return (
    <Container size="sm" mih="100vh" style={{ display: "flex", flexDirection: "column", justifyContent: "center" }}>
      <Stack gap="lg">
        <Title ta="center">Talmeno POS</Title>
        {children}
      </Stack>
    </Container>
  );
}

/**
 * A tile for each active user. The main module draws the same markup before the application is
 * loaded (shell/firstScreen.ts); a test holds the two to each other.
 */
export function UserTiles({ users, onChoose }: { users: readonly User[]; onChoose: (user: User) => void }) {
  return (
    <>
      <Text c="dimmed" ta="center">
        Vyberte uživatele pro přihlášení
      </Text>
      <Group justify="center" gap="md" data-testid="user-cards">
        {users
          .filter((u) => !u.isArchived)
          .map((u) => (
            <UserTile key={u.id} user={u} onChoose={() => onChoose(u)} />
          ))}
      </Group>
    </>
  );
}

export default function LoginScreen() {
  const { data: users } = useSuspenseQuery(usersQuery);
  const login = useAuthStore((s) => s.login);
  const isLoading = useAuthStore((s) => s.isLoading);
  const error = useAuthStore((s) => s.error);
  const navigate = useNavigate();
  const [chosen, setChosen] = useState<User | null>(null);
  const [pin, setPin] = useState("");

  // The first screen's tiles give way to these before they are drawn; a user chosen there while
  // the application was still loading is the one chosen here. The choice was made outside
  // React and is read once, as those tiles are taken down; the screen is drawn again with it
  // before anything is painted.
  useLayoutEffect(() => {
    const early = takeFirstScreen(document);
    const user = early === null ? undefined : users.find((u) => u.id === early && !u.isArchived);
    // eslint-disable-next-line react-hooks/set-state-in-effect
    if (user !== undefined) setChosen(user);
  }, [users]);

  useEffect(() => {
    // The tiles are in the document now; they are on screen with the frame being drawn.
    requestAnimationFrame(() => loginTilesShown());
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
      <LoginFrame>
        {chosen === null ? (
          <UserTiles
            users={users}
            onChoose={(u) => {
              setChosen(u);
              setPin("");
            }}
          />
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
      </LoginFrame>
    </Box>
  );
}
