// Product categories with an optional colour. A category still used by a product cannot be
// deleted: the back end refuses and the dialog stays open.
import { ActionIcon, Badge, Button, Card, Container, Group, Modal, Select, Stack, Table, Text, TextInput } from "@mantine/core";
import { useForm } from "@mantine/form";
import { IconCategoryPlus, IconDeviceFloppy, IconEdit, IconTrash } from "@tabler/icons-react";
import { useMutation, useQuery, useQueryClient } from "@tanstack/react-query";
import { useState } from "react";
import { addCategory, categoriesQuery, deleteCategory, updateCategory, type Category } from "../../commands/categories";
import { CATEGORY_COLORS, categoryToSend, validateCategory, type CategoryFormValues } from "./catalogRules";
import tables from "../tables.module.css";

const COLOR_OPTIONS = CATEGORY_COLORS.map((c) => ({ value: c, label: c }));

function CategoryForm({ category, onDone }: { category: Category | null; onDone: () => void }) {
  const queryClient = useQueryClient();
  const form = useForm<CategoryFormValues>({
    initialValues: { name: category?.name ?? "", color: category?.color ?? null },
    validate: validateCategory,
  });
  const save = useMutation({
    mutationFn: (values: CategoryFormValues) =>
      category ? updateCategory(category.id, categoryToSend(values)) : addCategory(categoryToSend(values)),
    onSuccess: async () => {
      await queryClient.invalidateQueries({ queryKey: categoriesQuery.queryKey });
      form.reset();
      onDone();
    },
  });
  return (
    <form onSubmit={form.onSubmit((values) => save.mutate(values))} data-testid="category-form">
      <Stack>
        <TextInput
          label="Název kategorie"
          placeholder={category ? undefined : "např. Káva"}
          withAsterisk
          data-autofocus
          data-testid="category-name"
          {...form.getInputProps("name")}
        />
        <Select
          label="Barva (volitelně)"
          placeholder={category ? undefined : "Vyberte barvu"}
          data={COLOR_OPTIONS}
          clearable
          data-testid="category-color"
          {...form.getInputProps("color")}
        />
        <Group justify="flex-end">
          <Button
            type="submit"
            color="blue"
            loading={save.isPending}
            leftSection={category ? <IconDeviceFloppy size={16} /> : undefined}
            data-testid="category-submit"
          >
            {category ? "Uložit změny" : "Vytvořit kategorii"}
          </Button>
        </Group>
      </Stack>
    </form>
  );
}

function DeleteCategoryDialog({ category, onClose }: { category: Category | null; onClose: () => void }) {
  const queryClient = useQueryClient();
  const remove = useMutation({
    mutationFn: (c: Category) => deleteCategory(c.id),
    onSuccess: async () => {
      await queryClient.invalidateQueries({ queryKey: categoriesQuery.queryKey });
      onClose();
    },
  });
  return (
    <Modal opened={category !== null} onClose={onClose} title="Smazání kategorie" centered>
      <Stack data-testid="category-delete-dialog">
        <Text>
          Opravdu chcete smazat kategorii <b>{category?.name}</b>?
        </Text>
        <Group justify="flex-end">
          <Button variant="default" onClick={onClose}>
            Zrušit
          </Button>
          <Button
            color="red"
            leftSection={<IconTrash size={16} />}
            loading={remove.isPending}
            onClick={() => category && remove.mutate(category)}
            data-testid="category-delete-confirm"
          >
            Smazat
          </Button>
        </Group>
      </Stack>
    </Modal>
  );
}

type Editing = { category: Category | null } | null;

export default function CategoriesScreen() {
  const { data: categories = [] } = useQuery(categoriesQuery);
  const [editing, setEditing] = useState<Editing>(null);
  const [deleting, setDeleting] = useState<Category | null>(null);

  return (
    <Container size="md" data-testid="categories-screen">
      <Stack>
        <Group justify="flex-end">
          <Button leftSection={<IconCategoryPlus size={16} />} onClick={() => setEditing({ category: null })} data-testid="category-new">
            Přidat kategorii
          </Button>
        </Group>
        <Card withBorder>
          {categories.length === 0 ? (
            <Text c="dimmed" ta="center">
              Zatím nebyly vytvořeny žádné kategorie.
            </Text>
          ) : (
            <Table striped className={tables.keepBadges} data-testid="categories-table">
              <Table.Thead>
                <Table.Tr>
                  <Table.Th>Název</Table.Th>
                  <Table.Th>Barva</Table.Th>
                  <Table.Th />
                </Table.Tr>
              </Table.Thead>
              <Table.Tbody>
                {categories.map((c) => (
                  <Table.Tr key={c.id} data-testid="category-row">
                    <Table.Td fw={500}>{c.name}</Table.Td>
                    <Table.Td>
                      {c.color ? (
                        <Badge variant="light" color={c.color}>
                          {c.color}
                        </Badge>
                      ) : (
                        "-"
                      )}
                    </Table.Td>
                    <Table.Td>
                      <Group gap="xs" justify="flex-end">
                        <ActionIcon
                          variant="subtle"
                          color="blue"
                          aria-label="Upravit kategorii"
                          onClick={() => setEditing({ category: c })}
                          data-testid="category-edit"
                        >
                          <IconEdit size={16} />
                        </ActionIcon>
                        <ActionIcon
                          variant="subtle"
                          color="red"
                          aria-label="Smazat kategorii"
                          onClick={() => setDeleting(c)}
                          data-testid="category-delete"
                        >
                          <IconTrash size={16} />
                        </ActionIcon>
                      </Group>
                    </Table.Td>
                  </Table.Tr>
                ))}
              </Table.Tbody>
            </Table>
          )}
        </Card>
      </Stack>
      <Modal
        opened={editing !== null}
        onClose={() => setEditing(null)}
        title={editing?.category ? "Upravit kategorii" : "Vytvořit novou kategorii"}
      >
        {editing && (
          <CategoryForm key={editing.category?.id ?? "new"} category={editing.category} onDone={() => setEditing(null)} />
        )}
      </Modal>
      <DeleteCategoryDialog category={deleting} onClose={() => setDeleting(null)} />
    </Container>
  );
}
