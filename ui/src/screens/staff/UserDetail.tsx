// One staff member with the shifts he opened or closed; edit and archive.
import { Anchor, Badge, Button, Card, Grid, Group, Modal, Stack, Table, Text, Title } from "@mantine/core";
import { IconArchive } from "@tabler/icons-react";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { getRouteApi, Link, useRouter } from "@tanstack/react-router";
import { useState } from "react";
import { CopyActionIcon } from "../../components/CopyActionIcon";
import { DiscrepancyBadge, UserRoleBadge } from "../../components/badges";
import { Refusal } from "../../components/Refusal";
import { archiveUser, updateUser, usersQuery } from "../../commands/users";
import { useFormatter } from "../../shell/LocaleProvider";
import { useAuthStore } from "../../stores/auth";
import { useDynamicBreadcrumb } from "../../stores/breadcrumb";
import { userToSend, type UserFormValues } from "./staffRules";
import { UserForm } from "./UserForm";
import tables from "../tables.module.css";


const route = getRouteApi("/users/$userId");

function Row({ caption, children }: { caption: string; children: React.ReactNode }) {
  return (
    <Group justify="space-between" wrap="nowrap">
      <Text size="sm" c="dimmed">
        {caption}
      </Text>
      {children}
    </Group>
  );
}

export default function UserDetailScreen() {
  const loaded = route.useLoaderData();
  const router = useRouter();
  const queryClient = useQueryClient();
  const fmt = useFormatter();
  const me = useAuthStore((s) => s.user);
  // The list query is what edits refresh; the loader's copy covers the first paint.
  const users = useQuery(usersQuery);
  const user = users.data?.find((u) => u.id === loaded.user.id) ?? loaded.user;
  const [editing, setEditing] = useState(false);
  const [archiving, setArchiving] = useState(false);
  useDynamicBreadcrumb(user.name);

  const reload = async () => {
    await queryClient.invalidateQueries({ queryKey: usersQuery.queryKey });
    await router.invalidate();
  };

  const update = useMutation({
    mutationFn: (values: UserFormValues) => updateUser(user.id, userToSend(values)),
    onSuccess: async () => {
      setEditing(false);
      await reload();
    },
    meta: { failureLog: "Unexpected error updating user: " },
  });
  const archive = useMutation({
    mutationFn: () => archiveUser(user.id),
    onSuccess: async () => {
      setArchiving(false);
      await reload();
    },
    meta: { failureLog: "Unexpected error archiving user: " },
  });

  const closeArchive = () => {
    archive.reset();
    setArchiving(false);
  };

  const closures = [...loaded.recentClosures].sort((a, b) => b.openedAt.getTime() - a.openedAt.getTime());
  const canArchive = !user.isArchived && me?.id !== user.id;

  return (
    <Grid data-testid="user-detail-screen">
      <Grid.Col span={{ base: 12, md: 4 }}>
        <Card withBorder>
          <Stack gap="sm">
            <Group justify="space-between">
              <Title order={4}>O uživateli</Title>
              <Group gap="xs">
                <Button size="xs" variant="subtle" onClick={() => setEditing(true)} data-testid="user-edit">
                  Upravit
                </Button>
                {canArchive && (
                  <Button size="xs" variant="subtle" color="red" onClick={() => setArchiving(true)} data-testid="user-archive">
                    Archivovat
                  </Button>
                )}
              </Group>
            </Group>
            <Row caption="Jméno:">
              <Text fw={500} data-testid="user-detail-name">
                {user.name}
              </Text>
            </Row>
            <Row caption="Role:">
              <UserRoleBadge role={user.role} />
            </Row>
            <Row caption="Stav:">
              {user.isArchived ? (
                <Badge color="gray" data-testid="user-detail-state">
                  Archivován
                </Badge>
              ) : (
                <Badge color="green" data-testid="user-detail-state">
                  Aktivní
                </Badge>
              )}
            </Row>
            <Row caption="ID uživatele:">
              <Group gap={4} wrap="nowrap">
                <Text size="xs" c="dimmed" ff="monospace" maw={150} truncate>
                  {user.id}
                </Text>
                <CopyActionIcon value={user.id} />
              </Group>
            </Row>
          </Stack>
        </Card>
      </Grid.Col>
      <Grid.Col span={{ base: 12, md: 8 }}>
        <Card withBorder>
          <Stack>
            <Title order={4}>Poslední uzávěrky</Title>
            {closures.length === 0 ? (
              <Text c="dimmed">Tento uživatel zatím nemá záznam v žádné uzávěrce.</Text>
            ) : (
              <>
                <Table.ScrollContainer minWidth={500}>
                  <Table striped className={tables.keepBadges}>
                    <Table.Thead>
                      <Table.Tr>
                        <Table.Th>Číslo</Table.Th>
                        <Table.Th>Stav</Table.Th>
                        <Table.Th>Otevřeno</Table.Th>
                        <Table.Th ta="right">Rozdíl</Table.Th>
                      </Table.Tr>
                    </Table.Thead>
                    <Table.Tbody>
                      {closures.map((c) => (
                        <Table.Tr key={c.id}>
                          <Table.Td>
                            <Anchor component={Link} to={`/closures/${c.id}`}>
                              {c.sequenceNumber}
                            </Anchor>
                          </Table.Td>
                          <Table.Td>
                            {c.status === "OPEN" ? <Badge color="green">Otevřeno</Badge> : <Badge color="gray">Uzavřeno</Badge>}
                          </Table.Td>
                          <Table.Td>{fmt.dateTimeShort(c.openedAt)}</Table.Td>
                          <Table.Td ta="right">
                            {c.status === "CLOSED" && c.discrepancy !== null ? <DiscrepancyBadge amount={c.discrepancy} /> : "-"}
                          </Table.Td>
                        </Table.Tr>
                      ))}
                    </Table.Tbody>
                  </Table>
                </Table.ScrollContainer>
                <Button fullWidth variant="light" component={Link} to="/closure-history">
                  Zobrazit celou historii
                </Button>
              </>
            )}
          </Stack>
        </Card>
      </Grid.Col>
      <Modal
        opened={editing}
        onClose={() => {
          update.reset();
          setEditing(false);
        }}
        title="Upravit uživatele"
      >
        <UserForm
          key={`${user.id}-${user.name}-${user.role}`}
          mode="edit"
          initialValues={{ name: user.name, role: user.role, pin: "" }}
          busy={update.isPending}
          onSubmit={(v) => update.mutate(v)}
          error={update.error}
        />
      </Modal>
      <Modal opened={archiving} onClose={closeArchive} title="Archivace uživatele" centered>
        <Stack data-testid="user-archive-dialog">
          <Text>
            Opravdu chcete archivovat uživatele <b>{user.name}</b>?
          </Text>
          <Text c="orange">Uživatel se již nebude moci přihlásit do pokladny, ale jeho historické účtenky zůstanou zachovány.</Text>
          <Refusal error={archive.error} title="Uživatele se nepodařilo archivovat" />
          <Group justify="flex-end">
            <Button variant="default" onClick={closeArchive}>
              Zrušit
            </Button>
            <Button
              color="orange"
              leftSection={<IconArchive size={16} />}
              loading={archive.isPending}
              onClick={() => archive.mutate()}
              data-testid="user-archive-confirm"
            >
              Archivovat
            </Button>
          </Group>
        </Stack>
      </Modal>
    </Grid>
  );
}
