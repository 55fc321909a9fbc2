// The staff who log in at the register. Users are archived, never deleted.
import { Anchor, Button, Card, Container, Group, Modal, Stack, Table, Text } from "@mantine/core";
import { IconUserPlus } from "@tabler/icons-react";
import { useMutation, useQueryClient, useSuspenseQuery } from "@tanstack/react-query";
import { Link, useRouter } from "@tanstack/react-router";
import { useState } from "react";
import { UserRoleBadge } from "../../components/badges";
import { addUser, usersQuery } from "../../commands/users";
import { INITIAL_NEW_USER, userToSend, type UserFormValues } from "./staffRules";
import { UserForm } from "./UserForm";
import tables from "../tables.module.css";

export default function UsersScreen() {
  const router = useRouter();
  const queryClient = useQueryClient();
  const { data: users } = useSuspenseQuery(usersQuery);
  const [adding, setAdding] = useState(false);

  const add = useMutation({
    mutationFn: (values: UserFormValues) => addUser(userToSend(values)),
    onSuccess: async () => {
      await queryClient.invalidateQueries({ queryKey: usersQuery.queryKey });
      await router.invalidate();
      setAdding(false);
    },
    meta: { failureLog: "Unexpected error adding user: " },
  });

  return (
    <Container size="xl" data-testid="users-screen">
      <Stack>
        <Group justify="flex-end">
          <Button leftSection={<IconUserPlus size={16} />} onClick={() => setAdding(true)} data-testid="user-new">
            Přidat uživatele
          </Button>
        </Group>
        <Card withBorder>
          {users.length === 0 ? (
            <Text c="dimmed" ta="center">
              Nenalezeni žádní uživatelé.
            </Text>
          ) : (
            <Table striped className={tables.keepBadges} data-testid="users-table">
              <Table.Thead>
                <Table.Tr>
                  <Table.Th>Jméno</Table.Th>
                  <Table.Th>Role</Table.Th>
                </Table.Tr>
              </Table.Thead>
              <Table.Tbody>
                {users.map((u) => (
                  <Table.Tr key={u.id} data-testid="user-row">
                    <Table.Td>
                      <Anchor component={Link} to={`/users/${u.id}`} fw={500} data-testid="user-link">
                        {u.name}
                      </Anchor>
                    </Table.Td>
                    <Table.Td>
                      <UserRoleBadge role={u.role} />
                    </Table.Td>
                  </Table.Tr>
                ))}
              </Table.Tbody>
            </Table>
          )}
        </Card>
      </Stack>
      <Modal
        opened={adding}
        onClose={() => {
          add.reset();
          setAdding(false);
        }}
        title="Přidat nového uživatele"
      >
        <UserForm mode="new" initialValues={INITIAL_NEW_USER} busy={add.isPending} onSubmit={(v) => add.mutate(v)} error={add.error} />
      </Modal>
    </Container>
  );
}
