// The gift vouchers checkout has issued, newest first, filtered by voucher product and state.
import { Anchor, Badge, Button, Card, Group, Select, Stack, Table } from "@mantine/core";
import { IconTicket } from "@tabler/icons-react";
import { Link } from "@tanstack/react-router";
import { useEffect, useState } from "react";
import type { VoucherSearchQuery } from "../../bindings";
import { PagedTableCard } from "../../components/PagedList";
import { DateTimeText } from "../../components/DateTimeText";
import { ProductLink } from "../../components/ProductLink";
import { usePagedSearch } from "../../components/usePagedSearch";
import { ProductIdSchema, type ProductId } from "../../commands/ids";
import { errorMessage, logError } from "../../commands/logger";
import { getVoucherProductsForSelect } from "../../commands/products";
import { searchVouchers, VoucherStatusSchema } from "../../commands/vouchers";
import { useFormatter } from "../../shell/LocaleProvider";
import { STATUS_CHOICES, voucherStatusBadge } from "./voucherRules";
import tables from "../tables.module.css";

const PAGE_SIZE = 50;

function useVoucherProducts() {
  const [products, setProducts] = useState<{ id: ProductId; name: string }[]>([]);
  useEffect(() => {
    let live = true;
    getVoucherProductsForSelect()
      .then((list) => live && setProducts(list))
      .catch((err: unknown) => logError(`Unexpected error loading voucher products: ${errorMessage(err)}`));
    return () => {
      live = false;
    };
  }, []);
  return products;
}

export default function VouchersScreen() {
  const fmt = useFormatter();
  const products = useVoucherProducts();
  const [filter, setFilter] = useState<VoucherSearchQuery>({ productId: null, status: null });
  const list = usePagedSearch({
    filter,
    pageSize: PAGE_SIZE,
    search: searchVouchers,
    errorMessage: "Unexpected error searching vouchers",
    moreErrorMessage: "Unexpected error loading more vouchers",
  });

  return (
    <Stack data-testid="vouchers-screen">
      <Card withBorder>
        <Group grow align="flex-start">
          <Select
            label="Filtrovat podle typu poukazu"
            leftSection={<IconTicket size={16} />}
            searchable
            clearable
            data={products.map((p) => ({ value: p.id, label: p.name }))}
            value={filter.productId}
            onChange={(v) => {
              if (v === null) return setFilter((f) => ({ ...f, productId: null }));
              const id = ProductIdSchema.safeParse(v);
              if (id.success) setFilter((f) => ({ ...f, productId: id.data }));
            }}
            data-testid="voucher-filter-product"
          />
          <Select
            label="Filtrovat podle stavu"
            clearable
            data={STATUS_CHOICES}
            value={filter.status}
            onChange={(v) => {
              if (v === null) return setFilter((f) => ({ ...f, status: null }));
              const status = VoucherStatusSchema.safeParse(v);
              if (status.success) setFilter((f) => ({ ...f, status: status.data }));
            }}
            data-testid="voucher-filter-status"
          />
        </Group>
      </Card>
      <PagedTableCard list={list} emptyText="Nebyly nalezeny žádné poukazy." minWidth={800}>
            <Table striped className={tables.keepBadges} data-testid="vouchers-table">
              <Table.Thead>
                <Table.Tr>
                  <Table.Th>Název poukazu</Table.Th>
                  <Table.Th ta="right">Původní hodnota</Table.Th>
                  <Table.Th ta="right">Zůstatek</Table.Th>
                  <Table.Th>Stav</Table.Th>
                  <Table.Th>Vytvořeno</Table.Th>
                  <Table.Th />
                </Table.Tr>
              </Table.Thead>
              <Table.Tbody>
                {list.rows.map((v) => {
                  const badge = voucherStatusBadge(v.status);
                  return (
                    <Table.Tr key={v.id} data-testid="voucher-row" data-status={v.status}>
                      <Table.Td className={tables.wrapText}>
                        <Anchor component={ProductLink} productId={v.product.id} data-testid="voucher-product-link">
                          {v.product.name}
                        </Anchor>
                      </Table.Td>
                      <Table.Td ta="right" className={tables.nowrap}>
                        {fmt.money(v.initialValue)}
                      </Table.Td>
                      <Table.Td ta="right" fw={700} className={tables.nowrap}>
                        {fmt.money(v.remainingValue)}
                      </Table.Td>
                      <Table.Td>
                        <Badge color={badge.color} variant="light" data-testid="voucher-status">
                          {badge.label}
                        </Badge>
                      </Table.Td>
                      <Table.Td>
                        <DateTimeText value={v.createdAt} fmt={fmt} />
                      </Table.Td>
                      <Table.Td ta="right">
                        <Button
                          size="xs"
                          variant="subtle"
                          component={Link}
                          to={`/catalog/vouchers/${v.id}`}
                          data-testid="voucher-detail-link"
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
