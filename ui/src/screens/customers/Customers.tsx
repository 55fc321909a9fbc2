// The customer register: a paged search by name, e-mail or phone, and new customers with their
// consent.
import { ActionIcon, Button, Card, Group, Modal, Stack, Table, Text, TextInput } from "@mantine/core";
import { IconSearch, IconUserPlus, IconX } from "@tabler/icons-react";
import { Link, useNavigate } from "@tanstack/react-router";
import { useState } from "react";
import { AddCustomerForm } from "../../components/AddCustomerForm";
import { customerListName } from "../../components/customerRules";
import { PagedList } from "../../components/PagedList";
import { usePagedSearch } from "../../components/usePagedSearch";
import { searchCustomers } from "../../commands/customer";

const PAGE_SIZE = 12;

const search = (query: string, cursor: string | null, limit: number) =>
  searchCustomers(query === "" ? null : query, cursor, limit);

function Dimmable({ value }: { value: string | null }) {
  return value === null || value === "" ? (
    <Text size="sm" c="dimmed">
      -
    </Text>
  ) : (
    <Text size="sm">{value}</Text>
  );
}

export default function CustomersScreen() {
  const navigate = useNavigate();
  const [query, setQuery] = useState("");
  const [adding, setAdding] = useState(false);
  const list = usePagedSearch({
    filter: query,
    debounce: true,
    pageSize: PAGE_SIZE,
    search,
    errorMessage: "Unexpected error searching customers",
    moreErrorMessage: "Unexpected error loading more customers",
  });

  return (
    <Stack data-testid="customers-screen">
      <Group justify="space-between">
        <TextInput
          style={{ flex: 1, maxWidth: 400 }}
          leftSection={<IconSearch size={16} />}
          placeholder="Hledat podle jména, e-mailu nebo telefonu..."
          value={query}
          onChange={(e) => setQuery(e.currentTarget.value)}
          rightSection={
            query !== "" && (
              <ActionIcon variant="subtle" color="gray" aria-label="Vymazat hledání" onClick={() => setQuery("")} data-testid="customer-search-clear">
                <IconX size={14} />
              </ActionIcon>
            )
          }
          data-testid="customer-search"
        />
        <Button leftSection={<IconUserPlus size={16} />} onClick={() => setAdding(true)} data-testid="customer-add">
          Přidat zákazníka
        </Button>
      </Group>
      <Card withBorder>
        <PagedList
          loading={list.loading}
          loadingMore={list.loadingMore}
          rowCount={list.rows.length}
          hasMore={list.nextCursor !== null}
          emptyText="Nebyli nalezeni žádní zákazníci."
          onLoadMore={() => void list.loadMore()}
        >
          <Table.ScrollContainer minWidth={600} type="native">
            <Table striped highlightOnHover data-testid="customers-table">
              <Table.Thead>
                <Table.Tr>
                  <Table.Th>Jméno a příjmení</Table.Th>
                  <Table.Th>E-mail</Table.Th>
                  <Table.Th>Telefon</Table.Th>
                  <Table.Th />
                </Table.Tr>
              </Table.Thead>
              <Table.Tbody>
                {list.rows.map((c) => (
                  <Table.Tr key={c.id} data-testid="customer-row">
                    <Table.Td fw={500} data-testid="customer-row-name">
                      {customerListName(c)}
                    </Table.Td>
                    <Table.Td>
                      <Dimmable value={c.email} />
                    </Table.Td>
                    <Table.Td>
                      <Dimmable value={c.phone} />
                    </Table.Td>
                    <Table.Td ta="right">
                      <Button
                        size="xs"
                        variant="subtle"
                        component={Link}
                        to={`/customers/${c.id}`}
                        data-testid="customer-detail-link"
                      >
                        Detail
                      </Button>
                    </Table.Td>
                  </Table.Tr>
                ))}
              </Table.Tbody>
            </Table>
          </Table.ScrollContainer>
        </PagedList>
      </Card>
      <Modal opened={adding} onClose={() => setAdding(false)} title="Nový zákazník" size="lg">
        <AddCustomerForm
          onCancel={() => setAdding(false)}
          onSuccess={(customerId) => {
            setAdding(false);
            void navigate({ to: `/customers/${customerId}` });
          }}
        />
      </Modal>
    </Stack>
  );
}
