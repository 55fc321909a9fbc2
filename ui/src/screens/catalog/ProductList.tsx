// The catalogue's product list: a paged search by name (and by codes when the text is all
// digits), archived products on request.
import { Button, Group, Stack, Switch, Table, Text, TextInput } from "@mantine/core";
import { IconBox, IconSearch } from "@tabler/icons-react";
import { useQuery } from "@tanstack/react-query";
import { Link } from "@tanstack/react-router";
import { useMemo, useState } from "react";
import { z } from "zod";
import { commands } from "../../bindings";
import { ArchiveStateBadge, CategoryBadge, ProductTypeBadge } from "../../components/badges";
import { PagedTableCard } from "../../components/PagedList";
import { ProductLink } from "../../components/ProductLink";
import { usePagedSearch } from "../../components/usePagedSearch";
import { categoriesQuery } from "../../commands/categories";
import { ProductSchema } from "../../commands/products";
import { taxesQuery } from "../../commands/taxes";
import { plain } from "../../commands/wrap";
import { useFormatter } from "../../shell/LocaleProvider";
import { codesText } from "./catalogRules";
import tables from "../tables.module.css";

const PAGE_SIZE = 50;

type Filter = { query: string; showArchived: boolean };

const RowSchema = ProductSchema;
type Row = z.infer<typeof RowSchema>;
const PageSchema = z.object({ items: z.array(RowSchema), nextCursor: z.string().nullable() });

const search = (f: Filter, cursor: string | null, limit: number) =>
  plain(
    commands.searchProducts({ query: f.query.trim() === "" ? null : f.query, showArchived: f.showArchived, sort: null }, cursor, limit),
    PageSchema,
    "Chyba validace: ",
  );

export default function ProductListScreen() {
  const fmt = useFormatter();
  const [filter, setFilter] = useState<Filter>({ query: "", showArchived: false });
  const [typed, setTyped] = useState(false);
  const list = usePagedSearch<Filter, Row>({
    filter,
    debounce: typed,
    pageSize: PAGE_SIZE,
    search,
    errorMessage: "Unexpected error searching products",
    moreErrorMessage: "Unexpected error loading more products",
  });
  const { data: categories } = useQuery(categoriesQuery);
  const { data: taxes } = useQuery(taxesQuery);
  const categoryById = useMemo(() => new Map((categories ?? []).map((c) => [c.id, c])), [categories]);
  const taxById = useMemo(() => new Map((taxes ?? []).map((t) => [t.id, t])), [taxes]);

  return (
    <Stack data-testid="products-screen">
      <Group justify="space-between">
        <Group>
          <TextInput
            leftSection={<IconSearch size={16} />}
            placeholder="Hledat produkt..."
            aria-label="Hledat produkt"
            value={filter.query}
            onChange={(e) => {
              const query = e.currentTarget.value;
              setTyped(true);
              setFilter((f) => ({ ...f, query }));
            }}
            data-testid="product-search"
          />
          <Switch
            label="Zobrazit archivované"
            checked={filter.showArchived}
            onChange={(e) => {
              const showArchived = e.currentTarget.checked;
              setTyped(false);
              setFilter((f) => ({ ...f, showArchived }));
            }}
            data-testid="product-show-archived"
          />
        </Group>
        <Button component={Link} to="/catalog/products/new" leftSection={<IconBox size={16} />} data-testid="product-add">
          Přidat produkt
        </Button>
      </Group>
      <PagedTableCard list={list} emptyText="Nenalezeny žádné produkty." minWidth={720}>
          <Table striped className={`${tables.keepBadges} ${tables.stickyActions}`} data-testid="products-table">
            <Table.Thead>
              <Table.Tr>
                <Table.Th>Název</Table.Th>
                <Table.Th ta="right">Cena s DPH</Table.Th>
                <Table.Th>Typ</Table.Th>
                <Table.Th>Kategorie</Table.Th>
                <Table.Th>DPH</Table.Th>
                <Table.Th>Kódy (PLU / SKU / EAN)</Table.Th>
                <Table.Th>Priorita</Table.Th>
                <Table.Th>Stav</Table.Th>
                <Table.Th />
              </Table.Tr>
            </Table.Thead>
            <Table.Tbody>
              {list.rows.map((p) => {
                const category = p.categoryId ? categoryById.get(p.categoryId) : undefined;
                const tax = p.type !== "VOUCHER" ? taxById.get(p.taxId) : undefined;
                return (
                  <Table.Tr key={p.id} data-testid="product-row">
                    <Table.Td fw={p.type === "GOODS" ? 500 : undefined} className={tables.wrapText} data-testid="product-name">
                      {p.name}
                    </Table.Td>
                    <Table.Td ta="right" fw={700} className={tables.nowrap}>
                      {fmt.money(p.priceGross)}
                    </Table.Td>
                    <Table.Td>
                      <ProductTypeBadge type={p.type} />
                    </Table.Td>
                    <Table.Td>{category ? <CategoryBadge name={category.name} color={category.color} /> : "-"}</Table.Td>
                    <Table.Td>{tax ? `${fmt.decimal(tax.rate)}%` : "-"}</Table.Td>
                    <Table.Td className={tables.wrapText}>
                      {p.type === "GOODS" ? (
                        <Text size="xs" c="dimmed">
                          {codesText(p)}
                        </Text>
                      ) : (
                        "-"
                      )}
                    </Table.Td>
                    <Table.Td>{p.priority ?? "-"}</Table.Td>
                    <Table.Td>
                      <ArchiveStateBadge isArchived={p.isArchived} />
                    </Table.Td>
                    <Table.Td>
                      <Button
                        size="xs"
                        variant="light"
                        color="blue"
                        component={ProductLink}
                        productId={p.id}
                        disabled={p.isArchived}
                        data-testid="product-detail-link"
                      >
                        Detail
                      </Button>
                    </Table.Td>
                  </Table.Tr>
                );
              })}
            </Table.Tbody>
          </Table>
      </PagedTableCard>
    </Stack>
  );
}
