// One catalogue item with its archive action. Products are never deleted, only archived.
import { Badge, Button, Card, Container, Group, Modal, SimpleGrid, Stack, Text, Title } from "@mantine/core";
import { IconArrowLeft } from "@tabler/icons-react";
import { useMutation, useQuery, useQueryClient, useSuspenseQuery } from "@tanstack/react-query";
import { getRouteApi, Link } from "@tanstack/react-router";
import { useState, type ReactNode } from "react";
import { ArchiveStateBadge, CategoryBadge, ProductTypeBadge } from "../../components/badges";
import { Refusal } from "../../components/Refusal";
import { ProductLink } from "../../components/ProductLink";
import { categoriesQuery } from "../../commands/categories";
import { archiveProduct, productQuery, type Product } from "../../commands/products";
import { taxesQuery } from "../../commands/taxes";
import { useFormatter } from "../../shell/LocaleProvider";
import { useDynamicBreadcrumb } from "../../stores/breadcrumb";
import { voucherVatKind } from "./catalogRules";

const route = getRouteApi("/catalog/products/$productId");

type Goods = Extract<Product, { type: "GOODS" }>;
type Voucher = Extract<Product, { type: "VOUCHER" }>;
type Service = Extract<Product, { type: "SERVICE" }>;

const ARCHIVE_TEXTS = {
  GOODS: {
    title: "Archivace zboží",
    question: "Opravdu si přejete archivovat zboží ",
    refused: "Zboží se nepodařilo archivovat",
    log: "Chyba při archivaci produktu: ",
  },
  SERVICE: {
    title: "Archivace služby",
    question: "Opravdu si přejete archivovat službu ",
    refused: "Službu se nepodařilo archivovat",
    log: "Chyba při archivaci služby: ",
  },
  VOUCHER: {
    title: "Archivace poukazu",
    question: "Opravdu si přejete archivovat poukaz ",
    refused: "Poukaz se nepodařilo archivovat",
    log: "Chyba při archivaci poukazu: ",
  },
} as const;

function Field({ caption, children }: { caption: string; children: ReactNode }) {
  return (
    <div>
      <Text size="sm" c="dimmed">
        {caption}
      </Text>
      <div>{children}</div>
    </div>
  );
}

function ArchiveDialog({ product, opened, onClose }: { product: Goods | Voucher | Service; opened: boolean; onClose: () => void }) {
  const queryClient = useQueryClient();
  const isGoods = product.type !== "VOUCHER";
  const texts = ARCHIVE_TEXTS[product.type];
  const archive = useMutation({
    mutationFn: () => archiveProduct(product.id),
    onSuccess: async () => {
      onClose();
      await queryClient.invalidateQueries({ queryKey: ["product", product.id] });
    },
    meta: { failureLog: texts.log },
  });
  // A refusal shown once is gone when the dialog opens again.
  const close = () => {
    archive.reset();
    onClose();
  };
  const cancel = (
    <Button variant="default" onClick={close} disabled={archive.isPending}>
      Zrušit
    </Button>
  );
  const confirm = (
    <Button color="red" loading={archive.isPending} onClick={() => archive.mutate()} data-testid="product-archive-confirm">
      Archivovat
    </Button>
  );
  return (
    <Modal opened={opened} onClose={close} title={texts.title} centered>
      <Stack data-testid="product-archive-dialog">
        <Text>
          {texts.question}
          <b>{product.name}</b>?
        </Text>
        <Refusal error={archive.error} title={texts.refused} />
        {isGoods ? (
          <Group justify="space-between">
            {cancel}
            {confirm}
          </Group>
        ) : (
          <Group justify="flex-end">
            {cancel}
            {confirm}
          </Group>
        )}
      </Stack>
    </Modal>
  );
}

export default function ProductDetailScreen() {
  const fmt = useFormatter();
  const { productId } = route.useParams();
  const { data: product } = useSuspenseQuery(productQuery(productId));
  const { data: taxes } = useQuery(taxesQuery);
  const { data: categories } = useQuery(categoriesQuery);
  const [archiving, setArchiving] = useState(false);
  useDynamicBreadcrumb(product?.name ?? "Detail produktu");

  if (product === null) return null;

  const category = product.categoryId ? categories?.find((c) => c.id === product.categoryId) : undefined;
  const tax = taxes?.find((t) => t.id === product.taxId);
  const isVoucher = product.type === "VOUCHER";
  const vatKind = isVoucher ? voucherVatKind(tax?.rate, fmt.decimal) : null;

  return (
    <Container size="md" data-testid="product-detail-screen">
      <Stack>
        <Group justify="space-between">
          <Button variant="light" component={Link} to="/catalog/products" leftSection={<IconArrowLeft size={16} />}>
            Zpět na katalog
          </Button>
          <Group>
            {!product.isArchived && (
              <Button color="red" onClick={() => setArchiving(true)} data-testid="product-archive">
                Archivovat
              </Button>
            )}
            <Button component={ProductLink} productId={product.id} edit data-testid="product-edit">
              Upravit
            </Button>
          </Group>
        </Group>
        <Card withBorder>
          <Stack>
            <Group justify="space-between" align="flex-start">
              <Stack gap="xs">
                <Title order={3} data-testid="product-detail-name">
                  {product.name}
                </Title>
                <Group gap="xs" data-testid="product-detail-badges">
                  <ArchiveStateBadge isArchived={product.isArchived} />
                  <ProductTypeBadge type={product.type} />
                  {isVoucher && product.isVariablePrice && <Badge color="violet">Volitelná hodnota</Badge>}
                  {vatKind && <Badge color={vatKind.color}>{vatKind.label}</Badge>}
                </Group>
              </Stack>
              <Title order={3} c="blue">
                {isVoucher && product.isVariablePrice ? "Volitelná" : fmt.money(product.priceGross)}
              </Title>
            </Group>
            <SimpleGrid cols={2}>
              <Field caption="Kategorie">
                {category ? <CategoryBadge name={category.name} color={category.color} /> : <Text>Bez kategorie</Text>}
              </Field>
              {product.type !== "VOUCHER" && (
                <Field caption="Sazba DPH">
                  <Text>{tax ? `${tax.name} (${fmt.decimal(tax.rate)} %)` : "Neznámá sazba"}</Text>
                </Field>
              )}
              {product.type === "GOODS" && (
                <>
                  <Field caption="EAN kód">
                    <Text>{product.ean ?? "-"}</Text>
                  </Field>
                  <Field caption="PLU">
                    <Text>{product.plu ?? "-"}</Text>
                  </Field>
                  <Field caption="SKU">
                    <Text>{product.sku ?? "-"}</Text>
                  </Field>
                </>
              )}
              <Field caption="Priorita (řazení)">
                <Text>{product.priority ?? ""}</Text>
              </Field>
            </SimpleGrid>
          </Stack>
        </Card>
      </Stack>
      <ArchiveDialog product={product} opened={archiving} onClose={() => setArchiving(false)} />
    </Container>
  );
}
